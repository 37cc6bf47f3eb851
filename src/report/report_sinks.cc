// The four sinks of every run's report lines.
#include "report/report_sinks.h"

#include <cerrno>

#include "base/run_end.h"

namespace veskor {

namespace {
// Gives each sink its own rule for taking a line: the screen counts lines and breaks pages, the
// text report needs its file to be open, the printer and the worksheet look at the marks of the
// line. The sinks work on objects they are given by reference and keep little more than a counter
// or a flag themselves.
constexpr uint16_t kLinesPerScreen = 23;
constexpr std::string_view kPausePrompt = "Paused ... press any key to continue";
}  // namespace

void ScreenSink::Line(const ReportLine& line) {
  ++lines_;
  if (lines_ > kLinesPerScreen) {
    lines_ = 1;  // the line that caused the pause is the first of the next page
    if (!opt_.NoPause) {
      console_.Write(kPausePrompt);
      console_.WaitKey();
    }
    console_.ClearScreen();
  }
  console_.WriteLine(line.Text);
}

void TextReportSink::Line(const ReportLine& line) {
  if (report_.IsOpen() && !report_.WriteLine(line.Text)) IoFailure(errno, report_.name());
}

void PrinterSink::BeginReport(std::string_view title) {
  printer_.PageTitle = std::string(title);
  PrintPageHeader(printer_, printer_.PageTitle, printer_.PageSubline);
}

void PrinterSink::EndReport() { PageEnd(printer_); }

void PrinterSink::Line(const ReportLine& line) {
  if (line.NoPrinter) return;
  if (line.SmallPrint)
    PrintNoteLine(printer_, line.Text);
  else
    PrintReportLine(printer_, line.Text);
}

void WorksheetSink::Line(const ReportLine& line) {
  if (!line.NoWorksheet && sheet_.OutFd >= 0 && !AddLineCells(sheet_, line)) SayFull(sheet_.OutName);
}

void WorksheetSink::Opened(const std::string& name) {
  if (sheet_.WorksheetRow > kLastWorksheetRow) SayFull(name);
}

void WorksheetSink::SayFull(const std::string& name) {
  // Line and Opened share this flag, so the message comes once whichever finds the sheet full
  // first.
  if (said_full_) return;
  said_full_ = true;
  // Rows count from 0, hence the last row plus one.
  const std::string full = "The worksheet " + name + " is full (" + std::to_string(kLastWorksheetRow + 1) +
                           " rows): the report lines go on in the text report only";
  console_.Problem(full).WriteLine(full + ".");
}

}  // namespace veskor
