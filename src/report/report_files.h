// The report files of a run, named after the hub: [Hub].TXT (every report line),
// [Hub].ERR (problem reports of the readers) and [Hub].WK1 (the worksheet). Each is
// new, or continued under APPEND when it exists. Also the two orderly aborts of the
// readers, which close these files on their way out.
#pragma once

#include <string>
#include <string_view>

#include "platform/text_file.h"

namespace veskor {

struct Run;

struct ReportOutputs {
  platform::TextWriter TextReport;
  platform::TextWriter ErrorLog;
  bool OutputsOpen = false;
  std::string TextName, ErrorName, SheetName;  // file names on disk
};

// Opens the three files once HubHostName is known. A text file that cannot be made
// ends the run with the I/O failure report; a worksheet problem with its messages.
void OpenReportOutputs(Run& run);
// Closes the text report, the error log and finishes the worksheet when open.
void CloseReportOutputs(Run& run);

// Writes one line (CR LF appended) to the error log; an I/O failure ends the run.
void ErrorLogLine(Run& run, std::string_view line);
// The 58-character rule that ends every problem report in the error log.
std::string ErrorRule();

// "ERROR: file " + name + " not found ... aborting.", outputs closed, exit code 0.
[[noreturn]] void AbortNotFound(Run& run, const std::string& name);
// "ERROR: file " + name + " is invalid ... aborting.", outputs closed, exit code 0.
[[noreturn]] void AbortInvalid(Run& run, const std::string& name);

}  // namespace veskor
