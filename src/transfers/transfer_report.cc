// The TRANSFER RECORD LOG (TRANS in HOST order with a totals line) and the closing
// summary that ends every run: the last lines of the error log, the error log on
// paper with PRN, and the lines naming the saved files. Every report line goes
// through EmitLine; the error log gets plain lines.
#include "transfers/transfer_report.h"

#include <cerrno>
#include <cstdint>
#include <string>

#include "platform/text_file.h"
#include "report/laser_printer.h"
#include "report/report_files.h"
#include "report/report_lines.h"
#include "run/run.h"
#include "base/run_end.h"
#include "worktables/work_tables.h"

namespace veskor {
namespace {

constexpr const char* kTitle = "TRANSFER RECORD LOG";
constexpr const char* kCredits = "statistics and reports for MHS 1.5 hubs";

// The reported columns after HOST, in the order of the line, with their widths.
struct Column {
  const char* field;
  int width;
};
constexpr Column kColumns[] = {{"INBOUND", 6}, {"OUTBOUND", 6}, {"BYTES", 12}, {"ATTACH", 8},
                               {"RES0", 6},    {"RES255", 6},   {"RES1", 6}};
constexpr int kColumnCount = sizeof(kColumns) / sizeof(kColumns[0]);

const std::string kDashes(67, '-');

// The name a report file was written under: the hub host name and `extension`,
// unless the name had to be made safe when the file was opened.
std::string SavedName(const Run& run, const std::string& on_disk, const char* extension) {
  return on_disk.empty() ? run.rd.HubHostName + extension : on_disk;
}

}  // namespace

std::string TransferHostLine(Run& run) {
  kit::Table& trans = run.tables->TRANS;
  std::string line = trans.FieldGet("HOST");
  for (const Column& c : kColumns) {
    line += '|';
    line += RightAlign(trans.FieldView(c.field), c.width);
  }
  return line;
}

void TransferRecordLog(Run& run) {
  kit::Table& trans = run.tables->TRANS;
  int32_t totals[kColumnCount] = {};

  SetColours(run, platform::kWhite, platform::kBlue);
  run.con.ClearScreen();
  run.ScreenLines = 0;

  BeginPrintedReport(run, kTitle);
  ReportHeader(run, kTitle, "~~~~~~~~ ~~~~~~ ~~~");
  EmitLine(run, "%!This report shows the appearance and disappearance of messages");
  EmitLine(run, "%!at a host.");
  EmitLine(run, "%!Owing to the difficulties of RELIABLY tracking MHS generated");
  EmitLine(run, "%!\"Unique\" Session IDs, this report MAY NOT be completely accurate");
  EmitLine(run, "%!and should be used as a guideline only.");
  EmitLine(run, " ");
  EmitLine(run, "Host       #In    #Out    Bytes       #Attach  #OK    #Fail  #Part.");
  EmitLine(run, "~ 8=" + kDashes);

  trans.GetRec(kit::Move::Top);
  while (!trans.Eof()) {
    EmitLine(run, TransferHostLine(run));
    for (int i = 0; i < kColumnCount; ++i) AddFieldValue(totals[i], trans.FieldGet(kColumns[i].field));
    trans.GetRec(kit::Move::Next);
  }

  EmitLine(run, "~ 8-" + kDashes);
  std::string line = "TOTALS    ";
  for (int i = 0; i < kColumnCount; ++i) {
    line += '|';
    line += IntText(totals[i], kColumns[i].width);
  }
  EmitLine(run, line);
  EmitLine(run, "~ 8=" + kDashes);

  ClosingPrompt(run, kReportCompletePrompt);
  ReportEndRule(run);
  EndPrintedReport(run);
  ClosingSummary(run);
}

void ClosingSummary(Run& run) {
  ReaderState& rd = run.rd;
  if (rd.SessionErrors > 0) {
    ErrorLogLine(run, std::to_string(rd.SessionErrors) + " SESSION ERRORS DETECTED.");
    ErrorLogLine(run, "These errors are usually related to VERY long session");
    ErrorLogLine(run, "times and are probably MHS internal calculation errors.");
    ErrorLogLine(run, ErrorRule());
    rd.ErrorsLogged = true;
  }
  if (rd.ErrorsLogged) {
    EmitLine(run, "`!ERRORS have been detected !");
    EmitLine(run, "`!ERRORS written to the error log file " + SavedName(run, run.out.ErrorName, ".ERR") + ".");
    if (run.opt.PrinterOutput && run.printer) PrintErrorLog(run);
  } else {
    ErrorLogLine(run, "VESKOR ERROR FILE: No errors detected.");
  }
  EmitLine(run, "`.Report output saved in " + SavedName(run, run.out.TextName, ".TXT") + " and " +
                    SavedName(run, run.out.SheetName, ".WK1") + ".");
  EmitLine(run, "` ");
  EmitLine(run, "` ");
  EmitLine(run, std::string("`!VESKOR - ") + kCredits);
  EmitLine(run, "`~10#. ");
  RestoreColours(run);
}

void PrintErrorLog(Run& run) {
  Printer& printer = *run.printer;
  run.con.WriteLine("Please wait ... printing ERROR LOG FILE");
  BeginPrintedReport(run, "ERROR LOG FILE");
  PrintReportLine(printer, "VESKOR has recorded the following ERRORS, which are");
  PrintReportLine(printer, "recorded in the file " + SavedName(run, run.out.ErrorName, ".ERR") + ".)");

  // Everything written so far, with APPEND also the lines of earlier runs.
  platform::TextWriter& log = run.out.ErrorLog;
  const std::string name = log.IsOpen() ? log.name() : run.out.ErrorName;
  if (!log.Close()) IoFailure(errno, name);
  platform::TextReader reader;
  if (!reader.Open(name)) IoFailure(errno, name);
  std::string line;
  while (!reader.AtEnd()) {
    if (!reader.ReadLine(line)) IoFailure(errno, name);
    PrintReportLine(printer, line);
  }
  reader.Close();
  EndPrintedReport(run);
}

}  // namespace veskor
