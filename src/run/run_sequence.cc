// The fixed order of a run: each phase and each report is called here, in the order
// of the run, with the parts of the run it reads and writes. Every early end leaves
// through RunEnd; what is open is closed by the destructors of the Run.
#include "run/run_sequence.h"

#include <cerrno>

#include "base/run_end.h"
#include "calls/call_reader.h"
#include "calls/call_reports.h"
#include "msglog/log_reader.h"
#include "msglog/message_reports.h"
#include "platform/files.h"
#include "run/options.h"
#include "run/run.h"
#include "transfers/transfer_reader.h"
#include "transfers/transfer_report.h"
#include "worktables/work_tables.h"

namespace veskor {

namespace {

void EraseIfExists(const std::string& name) {
  if (platform::FileExists(name) && !platform::EraseFile(name)) IoFailure(errno, name);
}

void RunSequence(Run& run, const std::vector<std::string>& params) {
  ShowBanner(run.out);
  if (params.empty()) {
    ShowUsage(run.out);
    return;
  }

  run.rd.ErrorsLogged = false;
  run.opt = ParseOptions(params);
  StartMessages(run.opt, run.out);
  BuildSeriesNames(run.opt);
  SetDateWindow(run.opt);

  WorkTables& tables = run.tables;
  ReadCallFile(run.opt, tables, run.out, run.rd);
  CallRecordLog(run.out, tables.CALL, run.rd);
  HostCallStats(run.out, tables.CALL, run.rd);
  CloseWorkTable(tables.CALL);
  // SESSION rests until the transfer pass: its index is built meanwhile.
  tables.SESSION.SettleIndexesAhead();

  ReadLogFile(run.opt, tables, run.out, run.rd, run.msg);
  MessageReports(run.out, tables, run.rd, run.msg);
  CloseWorkTable(tables.ROUTE);
  CloseWorkTable(tables.MSGTOT);
  CloseWorkTable(tables.HUBS);

  ReadTransferFile(run.opt, tables, run.out, run.rd, run.msg);
  TransferRecordLog(run.out, tables.TRANS, run.rd);
  ClosingSummary(run.out, run.rd);
  CloseWorkTable(tables.TRANS);
  CloseWorkTable(tables.SESSION);

  run.out.CloseReportOutputs();
  EraseWorkFiles(run.opt);
}

}  // namespace

void EraseWorkFiles(const RunOptions& opt) {
  EraseIfExists("SESSION.DBF");
  EraseIfExists("SESSION.NDX");
  if (opt.KeepWorkFiles) return;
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
