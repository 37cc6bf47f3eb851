// The TRANSFER RECORD LOG, the closing summary and the printed error log.
#pragma once

#include <string>

namespace veskor {

struct Run;

// Prints the report (one line per TRANS host in HOST order and a totals line) and
// then runs the closing summary. TRANS must be open; it is not changed.
void TransferRecordLog(Run& run);

// Finishes the error log (the session-error note, or the no-errors line), with PRN
// prints it when errors were logged, and emits the lines naming the saved files and
// the credits. Nothing is written to the error log afterwards.
void ClosingSummary(Run& run);

// Prints the whole error log, read back from its start, as its own printed report.
// The error log is closed for writing first. Needs run.printer.
void PrintErrorLog(Run& run);

// The host line of the report for the current TRANS record.
std::string TransferHostLine(Run& run);

}  // namespace veskor
