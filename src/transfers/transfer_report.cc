// The TRANSFER RECORD LOG (TRANS in HOST order with a totals line) and the closing
// summary that ends every run: the last lines of the error log, the error log on
// paper with PRN, and the lines naming the saved files. Every report line goes
// through EmitLine; the error log gets plain lines.
#include "transfers/transfer_report.h"

#include <cerrno>
#include <cstdint>
#include <string>

#include "base/run_end.h"
#include "platform/text_file.h"
#include "report/laser_printer.h"
#include "report/report_files.h"
#include "report/report_lines.h"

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
std::string SavedName(const ReaderState& rd, const std::string& on_disk, const char* extension) {
  return on_disk.empty() ? rd.HubHostName + extension : on_disk;
}

}  // namespace

std::string TransferHostLine(kit::Table& trans) {
  std::string line = trans.FieldGet("HOST");
  for (const Column& c : kColumns) {
    line += '|';
    line += RightAlign(trans.FieldView(c.field), c.width);
  }
  return line;
}

void TransferRecordLog(ReportOutput& out, kit::Table& trans, ReaderState& rd) {
  int64_t totals[kColumnCount] = {};

  out.SetColours(platform::kWhite, platform::kBlue);
  out.NewScreenPage();

  out.BeginPrintedReport(kTitle);
  out.ReportHeader(kTitle, "~~~~~~~~ ~~~~~~ ~~~", rd);
  out.EmitLine("%!This report shows the appearance and disappearance of messages");
  out.EmitLine("%!at a host.");
  out.EmitLine("%!Owing to the difficulties of RELIABLY tracking MHS generated");
  out.EmitLine("%!\"Unique\" Session IDs, this report MAY NOT be completely accurate");
  out.EmitLine("%!and should be used as a guideline only.");
  out.EmitLine(" ");
  out.EmitLine("Host       #In    #Out    Bytes       #Attach  #OK    #Fail  #Part.");
  out.EmitLine("~ 8=" + kDashes);

  trans.GetRec(kit::Move::Top);
  while (!trans.Eof()) {
    out.EmitLine(TransferHostLine(trans));
    for (int i = 0; i < kColumnCount; ++i) AddFieldValue(totals[i], trans.FieldGet(kColumns[i].field));
    trans.GetRec(kit::Move::Next);
  }

  out.EmitLine("~ 8-" + kDashes);
  std::string line = "TOTALS    ";
  for (int i = 0; i < kColumnCount; ++i) {
    line += '|';
    line += IntText(totals[i], kColumns[i].width);
  }
  out.EmitLine(line);
  out.EmitLine("~ 8=" + kDashes);

  out.ClosingPrompt(kReportCompletePrompt);
  out.ReportEndRule();
  out.EndPrintedReport();
}

void ClosingSummary(ReportOutput& out, ReaderState& rd) {
  if (rd.SessionErrors > 0) {
    out.ErrorLogLine(std::to_string(rd.SessionErrors) + " SESSION ERRORS DETECTED.");
    out.ErrorLogLine("These errors are usually related to VERY long session");
    out.ErrorLogLine("times and are probably MHS internal calculation errors.");
    out.ErrorLogLine(ErrorRule());
    rd.ErrorsLogged = true;
  }
  if (rd.ErrorsLogged) {
    out.EmitLine("`!ERRORS have been detected !");
    out.EmitLine("`!ERRORS written to the error log file " + SavedName(rd, out.files().ErrorName, ".ERR") + ".");
    if (out.Printing()) PrintErrorLog(out, rd);
  } else {
    out.ErrorLogLine("VESKOR ERROR FILE: No errors detected.");
  }
  out.EmitLine("`.Report output saved in " + SavedName(rd, out.files().TextName, ".TXT") + " and " +
               SavedName(rd, out.files().SheetName, ".WK1") + ".");
  out.EmitLine("` ");
  out.EmitLine("` ");
  out.EmitLine(std::string("`!VESKOR - ") + kCredits);
  out.EmitLine("`~10#. ");
  out.RestoreColours();
}

void PrintErrorLog(ReportOutput& out, const ReaderState& rd) {
  Printer& printer = out.printer();
  out.console().WriteLine("Please wait ... printing ERROR LOG FILE");
  out.BeginPrintedReport("ERROR LOG FILE");
  PrintReportLine(printer, "VESKOR has recorded the following ERRORS, which are");
  PrintReportLine(printer, "recorded in the file " + SavedName(rd, out.files().ErrorName, ".ERR") + ".)");

  // Everything written so far, with APPEND also the lines of earlier runs.
  const std::string name = out.FinishErrorLog();
  platform::TextReader reader;
  if (!reader.OpenWorkFile(name)) IoFailure(errno, name);
  std::string line;
  while (!reader.AtEnd()) {
    if (!reader.ReadLine(line)) IoFailure(errno, name);
    PrintReportLine(printer, line);
  }
  reader.Close();
  out.EndPrintedReport();
}

}  // namespace veskor
