// The fixed order of a run: each phase and each report is called here, in the order
// of the run, with the parts of the run it reads and writes. The run works in its
// work area and lands its files only once every phase is done; every early end
// leaves through RunEnd, and the Run's destructors close what is open and undo the
// work area, so that the directory stays as it was.
#include "run/run_sequence.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "base/run_end.h"
#include "calls/call_reader.h"
#include "calls/call_reports.h"
#include "msglog/log_reader.h"
#include "msglog/message_reports.h"
#include "platform/interrupts.h"
#include "platform/work_area.h"
#include "run/options.h"
#include "run/run.h"
#include "transfers/transfer_ahead.h"
#include "transfers/transfer_report.h"
#include "worktables/work_tables.h"

namespace veskor {

namespace {

constexpr const char* kKeptFiles[] = {"TRANS.DBF", "CALL.DBF", "ROUTE.DBF", "HUBS.DBF", "MSGTOT.DBF",
                                      "TRANS.NDX", "CALL.NDX", "ROUTE.NDX", "HUBS.NDX", "RTOTAL.NDX"};
constexpr const char* kSessionFiles[] = {"SESSION.DBF", "SESSION.NDX"};

void RunSequence(Run& run, const std::vector<std::string>& params) {
  ShowBanner(run.out);
  if (params.empty()) {
    ShowUsage(run.out);
    return;
  }

  run.rd.ErrorsLogged = false;
  run.opt = ParseOptions(params);
  StartMessages(run.opt, run.out);
  std::vector<std::string> notes;
  run.work.Lock(notes);
  for (const std::string& note : notes) run.con.WriteLine(note);
  // A quiet run says no more until its closing summary, but for the early ends.
  if (run.quiet) run.quiet->Hush();
  BuildSeriesNames(run.opt);
  SetDateWindow(run.opt);
  for (const char* name : kKeptFiles) platform::RefuseUnlessRegular(name);
  for (const char* name : kSessionFiles) platform::RefuseUnlessRegular(name);
  ReportViews& views = run.views;
  views.Prepare(run.opt);
  if (views.Shown()) run.out.AddSink(views.collector());
  run.work.Begin();

  WorkTables& tables = run.tables;
  ReadCallFile(run.opt, tables, run.out, run.rd, views.traffic());
  CallRecordLog(run.out, tables.CALL, run.rd);
  HostCallStats(run.out, tables.CALL, run.rd);
  views.AfterCallReports(tables.CALL);
  CloseWorkTable(tables.CALL);
  // SESSION rests until the transfer pass: its index is built meanwhile, and the
  // pass itself runs alongside the log pass and its reports, its turn coming after
  // them (it waits for the log's count of messages only where it would pass it).
  tables.SESSION.SettleIndexesAhead();
  TransferPassAhead transfers(run.opt, tables, run.out.console(), run.rd);

  ReadLogFile(run.opt, tables, run.out, run.rd, run.msg, views.traffic(), &transfers.messages());
  MessageReports(run.out, tables, run.rd, run.msg);
  views.AfterMessageReports(tables, run.rd, run.msg);
  CloseWorkTable(tables.ROUTE);
  CloseWorkTable(tables.MSGTOT);
  CloseWorkTable(tables.HUBS);

  transfers.Finish(run.out, run.rd, run.msg);
  TransferRecordLog(run.out, tables.TRANS, run.rd);
  if (run.quiet) run.quiet->Speak();  // the problems met, then the summary
  ClosingSummary(run.out, run.rd);
  views.AfterTransferReport(tables.TRANS);
  CloseWorkTable(tables.TRANS);
  CloseWorkTable(tables.SESSION);

  const ReportFiles& files = run.out.files();
  std::vector<std::string> land = {files.TextName, files.ErrorName, files.SheetName};
  run.out.CloseReportOutputs();
  if (run.opt.KeepWorkFiles) land.insert(land.end(), std::begin(kKeptFiles), std::end(kKeptFiles));
  std::vector<std::string> erase = ErasedWorkFiles(run.opt);
  views.Write(run.opt, files, run.rd, tables.errors, run.screen, land, erase);
  // A failure noted on the way (a work table that could not be written) fails the
  // run, and so does a console that cannot be written: before anything lands.
  platform::StopIfInterrupted();
  run.con.Flush();
  run.work.Commit(land, erase);
}

// True when the two descriptors are the same open file or the same terminal.
bool SamePlace(int a, int b) {
  struct stat sa, sb;
  return fstat(a, &sa) == 0 && fstat(b, &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// The lines that explain an early end: on the console, and on standard error as
// well when standard output is not a terminal (so that a script's log or cron's
// mail has them) unless both go to the same place. A console that cannot be
// written leaves standard error for them.
void ShowEndLines(platform::Console& console, const std::vector<std::string>& lines) {
  bool on_console = true;
  try {
    for (const std::string& line : lines) console.WriteLine(line);
    console.Flush();
  } catch (const RunEnd&) {
    on_console = false;
  }
  if (on_console && (isatty(STDOUT_FILENO) == 1 || SamePlace(STDOUT_FILENO, STDERR_FILENO))) return;
  for (const std::string& line : lines) std::fprintf(stderr, "%s\n", line.c_str());
  std::fflush(stderr);
}

}  // namespace

std::vector<std::string> ErasedWorkFiles(const RunOptions& opt) {
  std::vector<std::string> names(std::begin(kSessionFiles), std::end(kSessionFiles));
  if (!opt.KeepWorkFiles) names.insert(names.end(), std::begin(kKeptFiles), std::end(kKeptFiles));
  return names;
}

int RunVeskor(platform::Console& console, const std::vector<std::string>& params) {
  Run run(console, ParseOptions(params).Quiet);
  try {
    RunSequence(run, params);
  } catch (const RunEnd& end) {
    // What is open is closed as the run goes; nothing of it lands, so the kit's
    // windows have nothing more to say.
    run.kit_errors.Silence();
    platform::ClearInterrupt();
    try {
      if (run.quiet) run.quiet->Speak();  // the problems met before the end
    } catch (const RunEnd&) {
      // A console that cannot be written: the end lines go to standard error.
    }
    ShowEndLines(console, end.lines);
    return end.exit_code;
  }
  return 0;
}

}  // namespace veskor
