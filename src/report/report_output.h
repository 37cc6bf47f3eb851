// The report output of a run: the one road of every report line (EmitLine takes the
// markup off and hands the line to each sink: screen, text report, printer with
// PRN, worksheet), the screen's paging and the saved colours, the report header
// block and end rule, the report files named after the hub and the error log.
// Reports write here and never to a sink or file themselves; a report that needs a
// fresh screen page asks for one.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/run_values.h"
#include "platform/console.h"
#include "report/laser_printer.h"
#include "report/report_files.h"
#include "report/report_sinks.h"
#include "report/worksheet.h"

namespace veskor {

class ReportOutput {
 public:
  // `options` is read when lines go out (NoPause, PrinterOutput, the report window's
  // texts), so it may be filled in after this is made.
  ReportOutput(platform::Console& console, const RunOptions& options);
  ReportOutput(const ReportOutput&) = delete;
  ReportOutput& operator=(const ReportOutput&) = delete;

  platform::Console& console() { return con_; }

  // With PRN, once per run during the start messages: the printer is set up and
  // joins the sinks.
  void PrinterSetup();
  bool Printing() const { return printing_; }
  Printer& printer() { return printer_; }
  const Worksheet& worksheet() const { return sheet_; }
  // A further sink, after the others; it must outlive this output.
  void AddSink(ReportSink& sink) { sinks_.push_back(&sink); }

  // Opens [Hub].TXT, [Hub].ERR and [Hub].WK1 once the hub's name is known (continued
  // under APPEND when they exist). A text file that cannot be made ends the run with
  // the I/O failure report; a worksheet problem with its messages.
  void OpenReportOutputs(const std::string& hub_host_name);
  // Closes the text report and the error log and finishes the worksheet, when open.
  void CloseReportOutputs();
  const ReportFiles& files() const { return files_; }
  // Writes out what the text report and the error log hold so far (for a look at
  // the files while the run goes on); an I/O failure ends the run.
  void FlushReportFiles();

  // Takes the markup off, pages the screen and hands the line to every sink.
  void EmitLine(std::string_view marked_line);
  // The header block of every report: hub, title, underline and the two period lines
  // (whose texts lose their leading blanks in `rd`).
  void ReportHeader(std::string_view title, std::string_view underline, ReaderState& rd);
  void ReportEndRule();
  // A printed report begins (its title on every page) and ends; nothing without PRN.
  void BeginPrintedReport(std::string_view title);
  void EndPrintedReport();
  // Unless NoPause: the prompt at the cursor (no line end) and a wait for one key.
  void ClosingPrompt(std::string_view prompt);

  // Clears the screen; the paging goes on counting.
  void ClearScreen() { con_.ClearScreen(); }
  // Clears the screen and starts a fresh screen page.
  void NewScreenPage();

  // Saves the current text attribute (one saved value), then sets the colours.
  void SetColours(int foreground, int background);
  void RestoreColours();
  // The attribute RestoreColours puts back; Keep takes one saved by another output
  // whose calls this one's console has replayed.
  int SavedColours() const { return saved_attr_; }
  void KeepSavedColours(int attr) { saved_attr_ = attr; }

  // One line (CR LF appended) to the error log; an I/O failure ends the run.
  void ErrorLogLine(std::string_view line);
  // Closes the error log for writing (an I/O failure ends the run) and gives the name
  // it is on disk under, so that it can be read back.
  std::string FinishErrorLog();

 private:
  platform::Console& con_;
  const RunOptions& opt_;
  ReportFiles files_;
  Worksheet sheet_;
  Printer printer_;
  bool printing_ = false;
  int saved_attr_ = platform::MakeAttr(platform::kLightGray, platform::kBlack);
  ScreenSink screen_;
  TextReportSink text_sink_;
  PrinterSink printer_sink_;
  WorksheetSink sheet_sink_;
  std::vector<ReportSink*> sinks_;  // in the order lines go to them
};

}  // namespace veskor
