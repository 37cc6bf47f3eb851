// The reports to look at, beside the fixed ones: with HTML the page [Hub].HTM, with
// CSV the CSV tables [Hub]-*.CSV, both written anew on every run from what the run
// shows (under APPEND: the consolidated figures), and the traffic per day that they
// show and DAYS.DBF keeps between runs. A run without HTML or CSV does nothing of
// this, except that an existing DAYS.DBF is kept up to date like the other work
// tables (counted on under APPEND, made afresh otherwise, kept with KEEP, erased
// without), so that a later HTML report is complete. Every file is written in the
// run's work area and lands with the others.
//
// The report lines reach the views through a sink of the report output; the
// figures of the work tables are read at the moments the tables are open, right
// after the reports that use them.
#pragma once

#include <string>
#include <vector>

#include "base/run_values.h"
#include "platform/console.h"
#include "report/report_files.h"
#include "report/report_tables.h"
#include "report/view_data.h"
#include "worktables/kit_errors.h"
#include "worktables/table_kit.h"
#include "worktables/work_tables.h"

namespace veskor {

// The name of the HTML report: the hub's name and ".HTM", for the program's files
// all have DOS names with three-letter extensions.
std::string HtmlName(const ReportFiles& files);
// The name of a CSV table: the hub's name, "-", the report's part and ".CSV", cut
// so that it stays within the program's 79 characters of a file name.
std::string CsvName(const ReportFiles& files, const std::string& stem);

class ReportViews {
 public:
  // Before the work area begins: what the run shows, and whether the current
  // directory keeps a per-day table (a name that stands for anything but a regular
  // file ends the run with its refusal).
  void Prepare(const RunOptions& opt);
  // True when the run writes the HTML report or the CSV tables.
  bool Shown() const { return html_ || csv_; }
  // The sink that keeps the report lines; it must be one of the output's sinks
  // when Shown().
  ReportSink& collector() { return collector_; }
  // Where the readers count the traffic per day: none when nothing needs it.
  DayTraffic* traffic() { return Shown() || kept_days_ ? &traffic_ : nullptr; }

  // The figures of CALL (after the call reports), HUBS and ROUTE (after the message
  // reports), TRANS (after the transfer report); nothing unless Shown().
  void AfterCallReports(kit::Table& call);
  void AfterMessageReports(WorkTables& tables, const ReaderState& rd, const MsgTotals& totals);
  void AfterTransferReport(kit::Table& trans);

  // Once the report files are closed: DAYS.DBF (with KEEP), the HTML report and
  // the CSV tables in the work area. Their names join `land`; DAYS.DBF joins
  // `erase` without KEEP. The console names what was written.
  void Write(const RunOptions& opt, const ReportFiles& files, const ReaderState& rd, kit::KitErrors& errors,
             platform::Console& console, std::vector<std::string>& land, std::vector<std::string>& erase);

 private:
  bool html_ = false, csv_ = false;
  bool kept_days_ = false;  // DAYS.DBF is in the current directory
  ReportCollector collector_;
  DayTraffic traffic_;  // this run's
  ViewData data_;
};

}  // namespace veskor
