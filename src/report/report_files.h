// The report files of a run, named after the hub: [Hub].TXT (every report line),
// [Hub].ERR (problem reports of the readers) and [Hub].WK1 (the worksheet). Each is
// new, or continued under APPEND when it exists. A hub name comes from an input
// file, so it is made safe before it names a file.
#pragma once

#include <string>

#include "platform/text_file.h"
#include "report/worksheet.h"

namespace veskor {

struct ReportFiles {
  platform::TextWriter TextReport;
  platform::TextWriter ErrorLog;
  bool OutputsOpen = false;
  std::string TextName, ErrorName, SheetName;  // file names on disk
};

// Opens the three files once the hub's name is known: the text files first, then
// the worksheet (read to its end and continued after a separator label when it is
// kept). A text file that cannot be made ends the run with the I/O failure report.
void OpenReportFiles(ReportFiles& files, Worksheet& sheet, const std::string& hub_host_name, bool append_mode);
// Closes the text report and the error log and finishes the worksheet when open;
// the files may then be opened again.
void CloseReportFiles(ReportFiles& files, Worksheet& sheet);

// The 58-character rule that ends every problem report in the error log.
std::string ErrorRule();

}  // namespace veskor
