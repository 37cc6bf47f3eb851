// The report output: markup, paging and the sinks of every report line.
#include "report/report_output.h"

#include <cerrno>

#include "base/run_end.h"
#include "base/text_ops.h"
#include "platform/interrupts.h"
#include "report/report_lines.h"

namespace veskor {

// The sinks are built from files_, printer_ and sheet_, so those members must be declared before
// them. The printer sink is made here too, but gets no lines until PrinterSetup adds it.
ReportOutput::ReportOutput(platform::Console& console, const RunOptions& options)
    : con_(console),
      opt_(options),
      printer_(console),
      screen_(console, options),
      text_sink_(files_.TextReport),
      printer_sink_(printer_),
      sheet_sink_(sheet_, console),
      sinks_{&screen_, &text_sink_, &sheet_sink_} {}

void ReportOutput::PrinterSetup() {
  veskor::PrinterSetup(printer_);
  // The test keeps a second call from adding the sink again, which would print each line twice.
  // Position 2 exists because sinks_ starts with three entries and is only ever added to.
  if (!printing_) sinks_.insert(sinks_.begin() + 2, &printer_sink_);  // after the text report
  printing_ = true;
}

void ReportOutput::OpenReportOutputs(const std::string& hub_host_name) {
  OpenReportFiles(files_, sheet_, hub_host_name, opt_.AppendMode);
  printer_.PageSubline = "MHS Host: " + hub_host_name;
  // Must follow OpenReportFiles, which sets SheetName.
  sheet_sink_.Opened(files_.SheetName);
}

void ReportOutput::CloseReportOutputs() { CloseReportFiles(files_, sheet_); }

void ReportOutput::FlushReportFiles() {
  for (platform::TextWriter* file : {&files_.TextReport, &files_.ErrorLog})
    if (file->IsOpen() && !file->Flush()) IoFailure(errno, file->name());
}

void ReportOutput::EmitLine(std::string_view marked_line) {
  // Checked before any sink is called, so a stop here cannot leave the line in some sinks only.
  platform::StopIfInterrupted();
  const ReportLine line = ParseMarkup(marked_line);
  for (ReportSink* sink : sinks_) sink->Line(line);
}

// The backquote keeps the title block off the printer; the two period lines lack it and go there
// too.
void ReportOutput::ReportHeader(std::string_view title, std::string_view underline, ReaderState& rd) {
  const std::string indent = "`" + std::string(29, ' ');
  EmitLine(indent + "MHS Host " + rd.HubHostName);
  EmitLine("` ");
  EmitLine(indent + std::string(title));
  EmitLine(indent + std::string(underline));
  EmitLine("` ");
  EmitLine("` ");
  EmitLine("!Report period from " + opt_.StartText + " to " + opt_.EndText);
  rd.PeriodStartDate = TrimLeft(rd.PeriodStartDate);
  rd.PeriodStartTime = TrimLeft(rd.PeriodStartTime);
  rd.PeriodEndDate = TrimLeft(rd.PeriodEndDate);
  rd.PeriodEndTime = TrimLeft(rd.PeriodEndTime);
  EmitLine("!Actual period from " + rd.PeriodStartDate + " at " + rd.PeriodStartTime + " to " + rd.PeriodEndDate +
           " at " + rd.PeriodEndTime);
  EmitLine(" ");
}

void ReportOutput::ReportEndRule() {
  // Restarts the line count without clearing, so that the three lines of the rule stay on one
  // page.
  screen_.StartPage();
  EmitLine("` ");
  EmitLine("`~10^" + std::string(79, '*'));
  EmitLine("` ");
  // Clears without restarting the count: the rule's three lines still count, so 20 more fit on a
  // 23-line page.
  con_.ClearScreen();
}

void ReportOutput::BeginPrintedReport(std::string_view title) {
  for (ReportSink* sink : sinks_) sink->BeginReport(title);
}

void ReportOutput::EndPrintedReport() {
  for (ReportSink* sink : sinks_) sink->EndReport();
}

void ReportOutput::ClosingPrompt(std::string_view prompt) {
  if (opt_.NoPause) return;
  con_.Write(prompt);
  con_.WaitKey();
}

void ReportOutput::NewScreenPage() {
  con_.ClearScreen();
  screen_.StartPage();
}

void ReportOutput::SetColours(int foreground, int background) {
  saved_attr_ = con_.TextAttr();
  con_.SetTextColours(foreground, background);
}

void ReportOutput::RestoreColours() { con_.SetTextAttr(saved_attr_); }

void ReportOutput::ErrorLogLine(std::string_view line) {
  platform::TextWriter& log = files_.ErrorLog;
  // Lines that come before the log is opened, or after it is closed, are dropped without an error.
  if (!log.IsOpen()) return;
  if (!log.WriteLine(line)) IoFailure(errno, log.name());
}

std::string ReportOutput::FinishErrorLog() {
  platform::TextWriter& log = files_.ErrorLog;
  // Taken before Close, so that a failure can be reported by name; a log that is not open falls
  // back on ErrorName.
  const std::string name = log.IsOpen() ? log.name() : files_.ErrorName;
  if (!log.Close()) IoFailure(errno, name);
  return name;
}

}  // namespace veskor
