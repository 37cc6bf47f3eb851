// Reading the report lines into tables.
#include "report/report_tables.h"

#include "base/text_ops.h"

namespace veskor {

namespace {

// Sorts a stream of report lines into reports and their parts, with the state kept between calls
// of Line. A text line is held back in pending_, since the line after it decides whether it is a
// table heading or stands alone as a figure or text. Table rows gather unfitted in raw_rows_ until
// CloseTable knows the columns. A line is held or a table is open, never both, so FlushPending and
// CloseTable can run in either order.
constexpr std::string_view kReportPeriod = "Report period from ";
constexpr std::string_view kActualPeriod = "Actual period from ";
constexpr std::string_view kTotals = "TOTALS";

// A text shorter than the start gives a shorter substr and compares unequal.
bool StartsWith(std::string_view text, std::string_view start) { return text.substr(0, start.size()) == start; }

// The words of a text, split at runs of blanks.
std::vector<std::string> Words(std::string_view text) {
  std::vector<std::string> words;
  std::size_t at = 0;
  while (at < text.size()) {
    while (at < text.size() && text[at] == ' ') ++at;
    std::size_t end = at;
    while (end < text.size() && text[end] != ' ') ++end;
    // Blanks at the end of the text leave an empty span here, which is no word.
    if (end > at) words.emplace_back(text.substr(at, end - at));
    at = end;
  }
  return words;
}

// "label : number" (a figure line of a report): the label before the last " :",
// the number after it.
bool SplitFigure(std::string_view text, std::string& label, std::string& value) {
  // The last " :" counts, so a label may hold one itself; a colon without a blank before it, as in
  // "00:02", does not split.
  const std::size_t colon = text.rfind(" :");
  if (colon == std::string_view::npos) return false;
  std::string number = Trim(text.substr(colon + 2));
  if (!IsReportNumber(number)) return false;
  label = Trim(text.substr(0, colon));
  value = number;
  return !label.empty();
}

// Makes `cells` as many as `count`: see the header for the rules.
std::vector<std::string> Fitted(std::vector<std::string> cells, std::size_t count) {
  if (cells.size() < count && !cells.empty()) {
    std::vector<std::string> first = Words(cells[0]);
    // With 10 columns, a row of 9 cells whose first is "TOTALS -" gives 8 + 2 = 10 and is split;
    // if the sum does not match, the cell stays whole.
    if (first.size() >= 2 && cells.size() - 1 + first.size() == count) {
      cells.erase(cells.begin());
      cells.insert(cells.begin(), first.begin(), first.end());
    }
  }
  if (cells.size() > count && count > 0) {
    // For 3 columns, a, b, c, 1, 2 has 2 extra: the first three become "a|b|c", leaving 3 cells.
    const std::size_t extra = cells.size() - count;
    std::string joined = cells[0];
    for (std::size_t i = 1; i <= extra; ++i) joined += "|" + cells[i];
    cells.erase(cells.begin(), cells.begin() + static_cast<std::ptrdiff_t>(extra) + 1);
    cells.insert(cells.begin(), Trim(joined));
  }
  // A row that is still short is filled with empty cells at its end.
  cells.resize(count);
  return cells;
}

}  // namespace

bool IsReportNumber(std::string_view text) {
  std::size_t i = 0;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) ++i;
  std::size_t digits = 0;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i, ++digits;
  if (i < text.size() && text[i] == '.') {
    ++i;
    std::size_t fraction = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i, ++fraction;
    if (fraction == 0) return false;
  }
  return digits > 0 && i == text.size();
}

// A line with n bars gives n + 1 cells, and an empty line gives one empty cell, so callers may
// read cells[0] unchecked.
std::vector<std::string> SplitCells(std::string_view line) {
  std::vector<std::string> cells;
  std::size_t at = 0;
  while (true) {
    const std::size_t bar = line.find('|', at);
    cells.push_back(Trim(line.substr(at, bar == std::string_view::npos ? std::string_view::npos : bar - at)));
    if (bar == std::string_view::npos) break;
    at = bar + 1;
  }
  return cells;
}

void ReportCollector::BeginReport(std::string_view title) {
  // A report left open is finished first, so that its held line and open table go into it and not
  // into the new one.
  if (in_report_) EndReport();
  reports_.emplace_back();
  current().title = Trim(title);
  in_report_ = true;
  in_header_ = true;
}

void ReportCollector::EndReport() {
  if (!in_report_) return;
  FlushPending();
  CloseTable();
  in_report_ = false;
}

void ReportCollector::FlushPending() {
  if (!has_pending_) return;
  has_pending_ = false;
  ReportPart part;
  if (SplitFigure(pending_, part.label, part.value)) {
    part.kind = ReportPart::Kind::kFigure;
  } else {
    part.kind = ReportPart::Kind::kText;
    part.lines.push_back(pending_);
  }
  current().parts.push_back(std::move(part));
}

void ReportCollector::CloseTable() {
  if (!table_open_) return;
  table_open_ = false;
  rule_inside_ = false;
  ReportTable table = std::move(table_);
  table_ = ReportTable{};
  const std::vector<std::string> words = Words(table.heading);
  // The heading is already trimmed, so a double blank lies between words: "Name       Count
  // Other" names columns, "Message Totals" does not.
  table.named_columns = words.size() >= 2 && table.heading.find("  ") != std::string::npos;
  if (raw_rows_.empty() && !table.named_columns) return;  // a rule with nothing under it
  std::size_t count;
  if (table.named_columns) {
    table.columns = words;
    count = words.size();
  } else {
    // The cells of the first row that is no totals row name the count.
    const std::vector<std::string>* first = &raw_rows_[0];
    // If the totals row is the sole row, the first stays raw_rows_[0], which exists after the
    // return above.
    for (std::size_t i = 0; i < raw_rows_.size(); ++i)
      if (static_cast<int>(i) != totals_row_) {
        first = &raw_rows_[i];
        break;
      }
    count = first->size();
    table.columns.assign(count, "");
    table.columns[0] = table.heading;
    if (count == 2) table.columns[1] = "Count";
  }
  // The index has to match raw_rows_, because totals_row_ counts there; the count was copied
  // before the rows are moved out.
  for (std::size_t i = 0; i < raw_rows_.size(); ++i) {
    std::vector<std::string> cells = Fitted(std::move(raw_rows_[i]), count);
    if (static_cast<int>(i) == totals_row_) {
      for (std::size_t c = 1; c < cells.size(); ++c)
        if (cells[c] == "-") cells[c].clear();
      table.totals = std::move(cells);
    } else {
      table.rows.push_back(std::move(cells));
    }
  }
  raw_rows_.clear();
  totals_row_ = -1;
  ReportPart part;
  part.kind = ReportPart::Kind::kTable;
  part.table = std::move(table);
  current().parts.push_back(std::move(part));
}

void ReportCollector::Line(const ReportLine& line) {
  const std::string_view text = TrimRightView(line.Text);
  if (!in_report_) {
    if (!line.Repeat && !text.empty()) closing_.push_back(Trim(text));
    return;
  }
  // Up to the actual period line nothing but the two period lines is kept; a report without that
  // line collects no parts.
  if (in_header_) {
    const std::string shown = Trim(text);
    if (StartsWith(shown, kReportPeriod)) current().report_period = shown;
    if (StartsWith(shown, kActualPeriod)) {
      current().actual_period = shown;
      in_header_ = false;
    }
    return;
  }
  // A rule inside an open table is noted, one after a held line opens a table, and one after
  // neither is ignored.
  if (line.Repeat) {  // a rule
    if (table_open_) rule_inside_ = true;
    if (!table_open_ && has_pending_) {
      table_open_ = true;
      table_.heading = Trim(pending_);
      has_pending_ = false;
    }
    return;
  }
  if (text.find_first_not_of(' ') == std::string_view::npos) {
    FlushPending();
    CloseTable();
    return;
  }
  if (text.find('|') != std::string_view::npos) {
    if (!table_open_) {
      FlushPending();
      table_open_ = true;
    }
    std::vector<std::string> cells = SplitCells(text);
    // The size before the push is the index of this row. If several rows qualify, the last one
    // wins and the others stay ordinary rows.
    if (rule_inside_ && StartsWith(cells[0], kTotals)) totals_row_ = static_cast<int>(raw_rows_.size());
    raw_rows_.push_back(std::move(cells));
    return;
  }
  CloseTable();
  FlushPending();
  if (line.SmallPrint) {
    std::vector<ReportPart>& parts = current().parts;
    // Notes in a row share one part, even across a blank line, which adds no part of its own.
    if (parts.empty() || parts.back().kind != ReportPart::Kind::kNote) {
      parts.emplace_back();
      parts.back().kind = ReportPart::Kind::kNote;
    }
    parts.back().lines.emplace_back(text);
    return;
  }
  // Held until the next line: a rule makes it a heading, otherwise FlushPending stores it.
  has_pending_ = true;
  pending_.assign(text);
}

}  // namespace veskor
