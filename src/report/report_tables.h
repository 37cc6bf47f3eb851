// The reports of a run as structured data, for the reports to look at (HTML, CSV):
// a sink that reads the report lines as they go out and keeps each report's title,
// period lines, notes, figure lines and tables. The lines are read as the text report
// shows them:
//   - a report is what lies between the start and the end of a printed report; its
//     header block ends with the "Actual period from" line;
//   - a rule (a line with a repeat mark) after a line starts a table with that line
//     as its heading; the rows are the lines with column bars "|" up to a line
//     without, and a row after a further rule inside the table whose first cell
//     begins with "TOTALS" is the totals row (a host of that name among the rows is
//     not);
//   - a heading spaced out to its columns (words with runs of blanks between them)
//     names the columns, one per word; any other heading is a caption (such as
//     "Message Totals") and the first row's cells give the count; a table of two
//     columns under a caption is a table of items and counts;
//   - notes (small print) and other lines are text; a line "label : number" is a
//     figure.
// Cells lose their blanks at both ends. A row with a cell less than the columns (the
// TOTALS row of the call record log spans host and connection) has its first cell
// split at its blanks; a row with more (a name that holds a "|") has its first cells
// joined back. The "-" that fills a column of the TOTALS row becomes an empty cell.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "report/report_sinks.h"

namespace veskor {

struct ReportTable {
  std::string heading;                         // the line before its first rule, trimmed
  bool named_columns = false;                  // the heading names the columns
  std::vector<std::string> columns;            // one name per cell
  std::vector<std::vector<std::string>> rows;  // the cells of each row, as many as columns
  std::vector<std::string> totals;             // the TOTALS row; empty when there is none
};

struct ReportPart {
  enum class Kind { kNote, kText, kFigure, kTable };
  Kind kind = Kind::kText;
  std::vector<std::string> lines;  // kNote, kText: the lines, trimmed at the end
  std::string label, value;        // kFigure
  ReportTable table;               // kTable
};

struct CollectedReport {
  std::string title;
  std::string report_period, actual_period;  // the two period lines as shown
  std::vector<ReportPart> parts;
};

// True when the text reads as a number of a report: an optional sign, digits and an
// optional fraction.
bool IsReportNumber(std::string_view text);

class ReportCollector : public ReportSink {
 public:
  void BeginReport(std::string_view title) override;
  void EndReport() override;
  void Line(const ReportLine& line) override;

  const std::vector<CollectedReport>& reports() const { return reports_; }
  // The lines shown outside any report (the closing summary), without blank lines
  // and rules.
  const std::vector<std::string>& closing() const { return closing_; }

 private:
  void FlushPending();
  void CloseTable();
  CollectedReport& current() { return reports_.back(); }

  std::vector<CollectedReport> reports_;
  std::vector<std::string> closing_;
  bool in_report_ = false;
  bool in_header_ = false;
  bool table_open_ = false;
  bool has_pending_ = false;
  std::string pending_;  // a text line that may be the heading of a table
  ReportTable table_;
  std::vector<std::vector<std::string>> raw_rows_;  // the open table's rows as split
  int totals_row_ = -1;                             // which of them is the TOTALS row
  bool rule_inside_ = false;                        // a rule came after the one that opened the table
};

// The figures of a table row split at its bars, trimmed (for tests and the writers).
std::vector<std::string> SplitCells(std::string_view line);

}  // namespace veskor
