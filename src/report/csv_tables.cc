// The CSV tables.
#include "report/csv_tables.h"

#include "report/web_text.h"

namespace veskor {

namespace {

// Ties an exact report title to its two file stems; a title that differs in case or spacing misses
// the table and gets a derived stem instead.
struct Names {
  const char* title;
  const char* table;  // the report's table
  const char* items;  // its items and figures
};
constexpr Names kNames[] = {
    {"CALL RECORD LOG", "CALLLOG", "CALLSUM"},        {"HOST CALL STATS", "HOSTSTAT", "HOSTSUM"},
    {"MESSAGE TOTAL REPORT", "MSGTABLE", "MSGTOTAL"}, {"MESSAGES BY HOST", "MSGHOST", "MSGHSUM"},
    {"MAIL ROUTING STATS", "ROUTING", "ROUTSUM"},     {"TOP 20 USERS", "TOPUSERS", "TOPUSUM"},
    {"TRANSFER RECORD LOG", "TRANSFER", "TRANSSUM"},
};

// The order here must match the columns after the first in TrafficHeader, since Row joins the two
// by position alone.
std::vector<std::string> CountFields(const TrafficCounts& c) {
  return {Decimal(c.calls), Decimal(c.failed), Decimal(c.connect), Decimal(c.messages), Decimal(c.bytes)};
}

std::vector<std::string> Row(std::string first, const TrafficCounts& c) {
  std::vector<std::string> row = {std::move(first)};
  for (std::string& field : CountFields(c)) row.push_back(std::move(field));
  return row;
}

std::string TrafficHeader(const char* first) {
  return CsvRow({first, "Calls", "Failed", "Connect", "Messages", "Bytes"});
}

}  // namespace

std::string CsvStem(const std::string& title, bool items) {
  for (const Names& n : kNames)
    if (title == n.title) return items ? n.items : n.table;
  std::string stem;
  for (char c : title) {
    // The limit is tested before each character is added, and items stop at seven to leave room
    // for the final "S". The title "Top 5 Nodes" gives "TOP5NODE" for the table and "TOP5NODS" for
    // the items.
    if (stem.size() == (items ? 7u : 8u)) break;
    if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) stem += c;
    if (c >= 'a' && c <= 'z') stem += static_cast<char>(c - 'a' + 'A');
  }
  // A title without ASCII letters or digits would leave the stem empty; it becomes "REPORT", or
  // "REPORTS" for items.
  if (stem.empty()) stem = "REPORT";
  return items ? stem + "S" : stem;
}

// Day and hour tables are added even when `reports` is empty, after the tables of the reports.
std::vector<CsvTable> CsvTables(const std::vector<CollectedReport>& reports, const DayTraffic& traffic) {
  std::vector<CsvTable> tables;
  for (const CollectedReport& report : reports) {
    std::string table_text, items_text;
    for (const ReportPart& part : report.parts) {
      if (part.kind == ReportPart::Kind::kFigure) {
        // Empty text means no row yet, so whichever part comes first, a figure or a two-column
        // table, writes the shared header once.
        if (items_text.empty()) items_text = CsvRow({"Section", "Item", "Count"});
        items_text += CsvRow({report.title, part.label, part.value});
      }
      if (part.kind != ReportPart::Kind::kTable) continue;
      const ReportTable& t = part.table;
      if (t.named_columns) {
        if (!table_text.empty()) continue;  // one table per file: the first
        table_text = CsvRow(t.columns);
        for (const std::vector<std::string>& row : t.rows) table_text += CsvRow(row);
        if (!t.totals.empty()) table_text += CsvRow(t.totals);
      } else if (t.columns.size() == 2) {
        if (items_text.empty()) items_text = CsvRow({"Section", "Item", "Count"});
        for (const std::vector<std::string>& row : t.rows) items_text += CsvRow({t.heading, row[0], row[1]});
      }
    }
    if (!table_text.empty()) tables.push_back({CsvStem(report.title, false), table_text});
    if (!items_text.empty()) tables.push_back({CsvStem(report.title, true), items_text});
  }

  std::string days = TrafficHeader("Date");
  for (const auto& [day, counts] : traffic.Days()) days += CsvRow(Row(DayText(day), counts));
  days += CsvRow(Row("TOTALS", traffic.Total()));
  tables.push_back({"DAYS", days});

  std::string hours = TrafficHeader("Hour");
  const std::array<TrafficCounts, 24> by_hour = traffic.Hours();
  for (int h = 0; h < 24; ++h) hours += CsvRow(Row(Decimal(h), by_hour[static_cast<std::size_t>(h)]));
  const TrafficCounts no_hour = traffic.NoHour();
  // Traffic without an hour gets a row with an empty Hour cell, just before TOTALS.
  if (!no_hour.Empty()) hours += CsvRow(Row("", no_hour));
  hours += CsvRow(Row("TOTALS", traffic.Total()));
  tables.push_back({"HOURS", hours});
  return tables;
}

}  // namespace veskor
