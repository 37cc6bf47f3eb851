// The CSV tables: one file per report table with its header row and TOTALS row,
// the items and figures of a report in a file of their own, the traffic per day
// and per hour, and the names.
#include "report/csv_tables.h"

#include <gtest/gtest.h>

#include "base/day_numbers.h"

namespace veskor {
namespace {

// Kind decides which fields are read later, so a table part fills only `table` and leaves the
// label and value empty.
ReportPart TablePart(ReportTable table) {
  ReportPart part;
  part.kind = ReportPart::Kind::kTable;
  part.table = std::move(table);
  return part;
}

ReportPart FigurePart(std::string label, std::string value) {
  ReportPart part;
  part.kind = ReportPart::Kind::kFigure;
  part.label = std::move(label);
  part.value = std::move(value);
  return part;
}

// The pointer leads into `tables`, so it holds only while that vector is alive and unchanged.
const CsvTable* Find(const std::vector<CsvTable>& tables, const std::string& stem) {
  for (const CsvTable& t : tables)
    if (t.stem == stem) return &t;
  return nullptr;
}

TEST(CsvTables, ReportsAndTraffic) {
  CollectedReport log;
  log.title = "CALL RECORD LOG";
  // One name holds a comma and the other a quote, the two characters that force a CSV cell into
  // quotes.
  log.parts.push_back(
      TablePart({"Host  Calls", true, {"Host", "Calls"}, {{"A,B", "2"}, {"Q\"Q", "1"}}, {"TOTALS", "3"}}));
  log.parts.push_back(FigurePart("Total successful calls in and out of HUB", "3"));
  // With `named_columns` false the table gets no file of its own: its rows join the figure in
  // CALLSUM, under the table's heading as the section.
  log.parts.push_back(TablePart({"Known-Hosts", false, {"Known-Hosts", "Count"}, {{"Local", "1"}}, {}}));
  CollectedReport stats;
  stats.title = "HOST CALL STATS";
  stats.parts.push_back(TablePart({"Host  Speed", true, {"Host", "Speed"}, {}, {}}));
  CollectedReport other;
  other.title = "Some New report";
  other.parts.push_back(TablePart({"X  Y", true, {"X", "Y"}, {{"1", "2"}}, {}}));

  DayTraffic traffic;
  // The arguments are month, day, year, so this is 4 January, printed day first as 04/01/93.
  const int32_t day = JulianDay(1, 4, 93);
  traffic.AddCall(day, 0, true, 30);
  // Skipping a day leaves 05/01/93 without traffic, and DAYS must still give it a row of zeros.
  traffic.AddCall(day + 2, 23, false, 10);
  // A message without an hour counts in its day and in the totals, but in HOURS it lands in a row
  // with an empty first cell.
  traffic.AddMessage(day + 2, kNoHour);
  traffic.AddBytes(day, 5, 99);

  const std::vector<CsvTable> tables = CsvTables({log, stats, other}, traffic);
  std::vector<std::string> stems;
  for (const CsvTable& t : tables) stems.push_back(t.stem);
  // The order matters too: the reports as passed in, with CALLSUM right after the table of its
  // report, then the traffic.
  EXPECT_EQ(stems, (std::vector<std::string>{"CALLLOG", "CALLSUM", "HOSTSTAT", "SOMENEWR", "DAYS", "HOURS"}));

  // Q"Q comes out as "Q""Q": the inner quote is doubled and the cell quoted.
  EXPECT_EQ(Find(tables, "CALLLOG")->text, "Host,Calls\r\n\"A,B\",2\r\n\"Q\"\"Q\",1\r\nTOTALS,3\r\n");
  EXPECT_EQ(Find(tables, "CALLSUM")->text,
            "Section,Item,Count\r\n"
            "CALL RECORD LOG,Total successful calls in and out of HUB,3\r\n"
            "Known-Hosts,Local,1\r\n");
  EXPECT_EQ(Find(tables, "HOSTSTAT")->text, "Host,Speed\r\n");  // no rows: the header row all the same
  EXPECT_EQ(Find(tables, "DAYS")->text,
            "Date,Calls,Failed,Connect,Messages,Bytes\r\n"
            "04/01/93,1,1,30,0,99\r\n"
            "05/01/93,0,0,0,0,0\r\n"
            "06/01/93,1,0,10,1,0\r\n"
            "TOTALS,2,1,40,1,99\r\n");
  const std::string& hours = Find(tables, "HOURS")->text;
  // Cutting before the row of hour 2 leaves the header and hours 0 and 1, which shows that an hour
  // without traffic keeps its row.
  EXPECT_EQ(hours.substr(0, hours.find("\r\n2,")),
            "Hour,Calls,Failed,Connect,Messages,Bytes\r\n0,1,1,30,0,0\r\n1,0,0,0,0,0");
  EXPECT_NE(hours.find("\r\n5,0,0,0,0,99\r\n"), std::string::npos);
  EXPECT_NE(hours.find("\r\n23,1,0,10,0,0\r\n,0,0,0,1,0\r\nTOTALS,2,1,40,1,99\r\n"), std::string::npos);
}

TEST(CsvTables, Stems) {
  EXPECT_EQ(CsvStem("TRANSFER RECORD LOG", false), "TRANSFER");
  EXPECT_EQ(CsvStem("MESSAGE TOTAL REPORT", true), "MSGTOTAL");
  EXPECT_EQ(CsvStem("TOP 20 USERS", false), "TOPUSERS");
  EXPECT_EQ(CsvStem("a-b c!", false), "ABC");
  // With the flag set, an unlisted title keeps seven letters and ends in S, still eight in all.
  EXPECT_EQ(CsvStem("Long report title", true), "LONGREPS");
  // A title with no usable character falls back to a fixed stem, so the file name is never empty.
  EXPECT_EQ(CsvStem("***", false), "REPORT");
}

}  // namespace
}  // namespace veskor
