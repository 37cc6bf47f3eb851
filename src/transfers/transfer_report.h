// The TRANSFER RECORD LOG, the closing summary and the printed error log.
#pragma once

#include <string>

#include "base/run_values.h"
#include "report/report_output.h"
#include "worktables/table_kit.h"

namespace veskor {

// Prints the report: one line per row of `trans` (the TRANS table) in HOST order and
// a totals line. TRANS must be open; it is not changed.
void TransferRecordLog(ReportOutput& out, kit::Table& trans, ReaderState& rd);

// Finishes the error log (the session-error note, or the no-errors line), with PRN
// prints it when errors were logged, and emits the lines naming the saved files and
// the credits. Nothing is written to the error log afterwards.
void ClosingSummary(ReportOutput& out, ReaderState& rd);

// Prints the whole error log, read back from its start, as its own printed report.
// The error log is closed for writing first. Only with PRN.
void PrintErrorLog(ReportOutput& out, const ReaderState& rd);

// The host line of the report for the current TRANS record.
std::string TransferHostLine(kit::Table& trans);

}  // namespace veskor
