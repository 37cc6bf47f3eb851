// Report lines: markup, screen paging and the four sinks of every report line.
#include "report/report_lines.h"

#include <cerrno>

#include "report/laser_printer.h"
#include "report/worksheet.h"
#include "run/run.h"
#include "base/run_end.h"
#include "base/text_ops.h"

namespace veskor {

namespace {
constexpr uint16_t kLinesPerScreen = 23;
constexpr std::string_view kPausePrompt = "Paused ... press any key to continue";
}  // namespace

ReportLine ParseMarkup(const std::string& marked) {
  ReportLine line;
  std::string_view text(marked);
  if (text.size() > kMaxText) text = text.substr(0, kMaxText);
  // Each mark at most once, and only in this order.
  if (!text.empty() && text[0] == '`') {
    line.NoPrinter = true;
    text.remove_prefix(1);
  }
  if (!text.empty() && text[0] == '%') {
    line.SmallPrint = true;
    text.remove_prefix(1);
  }
  if (!text.empty() && text[0] == '.') {
    line.NoWorksheet = true;
    text.remove_prefix(1);
  }
  if (!text.empty() && text[0] == '!') {
    line.SingleLabel = true;
    text.remove_prefix(1);
  }
  if (!text.empty() && text[0] == '~') {
    line.Repeat = true;
    int16_t count = 0;
    ParseInt16(Copy(text, 2, 2), count);  // a count that is no number gives 0
    line.RepeatCount = count;
    line.RepeatChar = text.size() >= 4 ? text[3] : '\0';
    text.remove_prefix(text.size() >= 4 ? 4 : text.size());
  }
  line.Text = std::string(text);
  return line;
}

void EmitLine(Run& run, std::string_view marked_line) {
  ++run.ScreenLines;
  if (run.ScreenLines > kLinesPerScreen) {
    run.ScreenLines = 1;
    if (!run.opt.NoPause) {
      run.con.Write(kPausePrompt);
      run.con.WaitKey();
    }
    run.con.ClearScreen();
  }

  ReportLine line = ParseMarkup(std::string(marked_line));
  run.con.WriteLine(line.Text);

  platform::TextWriter& report = run.out.TextReport;
  if (report.IsOpen() && !report.WriteLine(line.Text)) IoFailure(errno, report.name());

  if (run.opt.PrinterOutput && run.printer && !line.NoPrinter) {
    if (line.SmallPrint)
      PrintNoteLine(*run.printer, line.Text);
    else
      PrintReportLine(*run.printer, line.Text);
  }

  if (!line.NoWorksheet && run.sheet && run.sheet->OutFd >= 0) AddLineCells(*run.sheet, line);
}

void ReportHeader(Run& run, std::string_view title, std::string_view underline) {
  const std::string indent = "`" + std::string(29, ' ');
  EmitLine(run, indent + "MHS Host " + run.rd.HubHostName);
  EmitLine(run, "` ");
  EmitLine(run, indent + std::string(title));
  EmitLine(run, indent + std::string(underline));
  EmitLine(run, "` ");
  EmitLine(run, "` ");
  EmitLine(run, "!Report period from " + run.opt.StartText + " to " + run.opt.EndText);
  ReaderState& rd = run.rd;
  rd.PeriodStartDate = TrimLeft(rd.PeriodStartDate);
  rd.PeriodStartTime = TrimLeft(rd.PeriodStartTime);
  rd.PeriodEndDate = TrimLeft(rd.PeriodEndDate);
  rd.PeriodEndTime = TrimLeft(rd.PeriodEndTime);
  EmitLine(run, "!Actual period from " + rd.PeriodStartDate + " at " + rd.PeriodStartTime + " to " +
                    rd.PeriodEndDate + " at " + rd.PeriodEndTime);
  EmitLine(run, " ");
}

void ReportEndRule(Run& run) {
  run.ScreenLines = 0;
  EmitLine(run, "` ");
  EmitLine(run, "`~10^" + std::string(79, '*'));
  EmitLine(run, "` ");
  run.con.ClearScreen();
}

void SetColours(Run& run, int foreground, int background) {
  run.SavedAttr = run.con.TextAttr();
  run.con.SetTextColours(foreground, background);
}

void RestoreColours(Run& run) { run.con.SetTextAttr(run.SavedAttr); }

std::string RightAlign(std::string_view text, int width) {
  std::string_view value = TrimRightView(text);
  if (value.empty()) value = "0";
  // Built front to back: no insert at the front (GCC 12 warns falsely about those).
  std::string aligned;
  if (static_cast<int>(value.size()) < width) aligned.assign(static_cast<std::size_t>(width) - value.size(), ' ');
  aligned += value;
  return aligned;
}

std::string LeftAlign(std::string_view text, int width) {
  std::string value(text);
  if (static_cast<int>(value.size()) < width) value.append(static_cast<std::size_t>(width) - value.size(), ' ');
  return value;
}

void AddFieldValue(int32_t& total, std::string_view text) {
  int32_t value;
  if (ParseInt32(TrimRight(text), value))
    total = static_cast<int32_t>(static_cast<uint32_t>(total) + static_cast<uint32_t>(value));
}

std::string IntText(int32_t value, int width) {
  std::string digits = std::to_string(value);
  if (static_cast<int>(digits.size()) < width) digits.insert(0, static_cast<std::size_t>(width) - digits.size(), ' ');
  return digits;
}

void BeginPrintedReport(Run& run, std::string_view title) {
  if (!run.printer) return;
  run.printer->PageTitle = std::string(title);
  if (run.opt.PrinterOutput) PrintPageHeader(*run.printer, run.printer->PageTitle, run.printer->PageSubline);
}

void EndPrintedReport(Run& run) {
  if (run.printer && run.opt.PrinterOutput) PageEnd(*run.printer);
}

void ClosingPrompt(Run& run, std::string_view prompt) {
  if (run.opt.NoPause) return;
  run.con.Write(prompt);
  run.con.WaitKey();
}

}  // namespace veskor
