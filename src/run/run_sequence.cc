// The fixed order of a run. Phases are plain procedures on the Run; the worksheet,
// the printer and the work tables live on this frame, so that every way out of a
// run (its end, an abort, an I/O failure) closes them through their destructors.
#include "run/run_sequence.h"

#include <cerrno>

#include "calls/call_reader.h"
#include "calls/call_reports.h"
#include "msglog/log_reader.h"
#include "platform/files.h"
#include "report/laser_printer.h"
#include "report/report_files.h"
#include "report/worksheet.h"
#include "run/options.h"
#include "run/run.h"
#include "base/run_end.h"
#include "transfers/transfer_reader.h"
#include "transfers/transfer_report.h"
#include "worktables/kit_error_window.h"
#include "worktables/work_tables.h"

namespace veskor {

namespace {

void EraseIfExists(const std::string& name) {
  if (platform::FileExists(name) && !platform::EraseFile(name)) IoFailure(errno, name);
}

void RunSequence(Run& run, const std::vector<std::string>& params) {
  ShowBanner(run);
  if (params.empty()) {
    ShowUsage(run);
    return;
  }

  Printer printer(run.con);
  Worksheet sheet(run.con);
  kit::KitErrorWindow kit_errors(run.con);
  WorkTables tables(kit_errors);
  run.printer = &printer;
  run.sheet = &sheet;
  run.tables = &tables;

  run.out.OutputsOpen = false;
  run.rd.ErrorsLogged = false;
  run.opt = ParseOptions(params);
  StartMessages(run);
  BuildSeriesNames(run);
  SetDateWindow(run);

  ReadCallFile(run);
  CallRecordLog(run);
  HostCallStats(run);
  CloseWorkTable(tables.CALL);
  // SESSION rests until the transfer pass: its index is built meanwhile.
  tables.SESSION.SettleIndexesAhead();

  ReadLogFile(run);
  CloseWorkTable(tables.ROUTE);
  CloseWorkTable(tables.MSGTOT);
  CloseWorkTable(tables.HUBS);

  ReadTransferFile(run);
  TransferRecordLog(run);
  CloseWorkTable(tables.TRANS);
  CloseWorkTable(tables.SESSION);

  CloseReportOutputs(run);
  EraseWorkFiles(run);
}

}  // namespace

void EraseWorkFiles(Run& run) {
  EraseIfExists("SESSION.DBF");
  EraseIfExists("SESSION.NDX");
  if (run.opt.KeepWorkFiles) return;
  for (const char* name : {"TRANS.DBF", "CALL.DBF", "ROUTE.DBF", "HUBS.DBF", "MSGTOT.DBF", "TRANS.NDX", "CALL.NDX",
                           "ROUTE.NDX", "HUBS.NDX", "RTOTAL.NDX"})
    EraseIfExists(name);
}

int RunVeskor(platform::Console& console, const std::vector<std::string>& params) {
  Run run(console);
  try {
    RunSequence(run, params);
  } catch (const RunEnd& end) {
    for (const std::string& line : end.lines) console.WriteLine(line);
    console.Flush();
    return end.exit_code;
  }
  console.Flush();
  return 0;
}

}  // namespace veskor
