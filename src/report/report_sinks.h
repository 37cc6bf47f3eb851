// Where report lines go. Every report line, once its markup is off, is handed to each
// sink of the run in turn: the screen (with its paging), the text report [Hub].TXT,
// the laser printer (with PRN) and the worksheet [Hub].WK1. A further output format
// is one more ReportSink: the reports themselves know only the report output.
#pragma once

#include <cstdint>
#include <string_view>

#include "base/run_values.h"
#include "platform/console.h"
#include "platform/text_file.h"
#include "report/laser_printer.h"
#include "report/report_line.h"
#include "report/worksheet.h"

namespace veskor {

class ReportSink {
 public:
  virtual ~ReportSink() = default;
  // A report begins with its title, and ends; the printer starts and ends its pages here.
  virtual void BeginReport(std::string_view /*title*/) {}
  virtual void EndReport() {}
  virtual void Line(const ReportLine& line) = 0;
};

// The screen: every line is shown; after 23 lines on a page the next line starts a
// fresh page, first waiting for a key unless the run does not pause.
class ScreenSink : public ReportSink {
 public:
  // NoPause is read from `options` at each page.
  ScreenSink(platform::Console& console, const RunOptions& options) : console_(console), opt_(options) {}
  void Line(const ReportLine& line) override;
  // The next line is the first of a page (the caller clears the screen as it needs).
  void StartPage() { lines_ = 0; }

 private:
  platform::Console& console_;
  const RunOptions& opt_;
  uint16_t lines_ = 0;  // report lines on the current screen page
};

// The text report: every line, once it is open.
class TextReportSink : public ReportSink {
 public:
  explicit TextReportSink(platform::TextWriter& report) : report_(report) {}
  void Line(const ReportLine& line) override;

 private:
  platform::TextWriter& report_;
};

// The laser printer: every line not marked as not for it; a report is a run of pages.
class PrinterSink : public ReportSink {
 public:
  explicit PrinterSink(Printer& printer) : printer_(printer) {}
  void BeginReport(std::string_view title) override;
  void EndReport() override;
  void Line(const ReportLine& line) override;

 private:
  Printer& printer_;
};

// The worksheet: a row for every line not marked as not for it, once it is open.
// When the sheet is full, the console says so once; the other sinks go on.
class WorksheetSink : public ReportSink {
 public:
  WorksheetSink(Worksheet& sheet, platform::Console& console) : sheet_(sheet), console_(console) {}
  void Line(const ReportLine& line) override;
  // Says so when a sheet continued from an earlier run is full already.
  void Opened(const std::string& name);

 private:
  void SayFull(const std::string& name);

  Worksheet& sheet_;
  platform::Console& console_;
  bool said_full_ = false;
};

}  // namespace veskor
