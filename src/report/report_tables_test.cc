// Reading report lines into tables: the header block, notes, figures, tables with
// named columns and tables of items, the TOTALS row (and a host of that name), a
// name that holds a bar, empty tables, and the lines outside the reports.
#include "report/report_tables.h"

#include <gtest/gtest.h>

#include "report/report_line.h"

namespace veskor {
namespace {

using Kind = ReportPart::Kind;

// The lines are written with their markup, so ParseMarkup sets the repeat and small print marks
// that the collector goes by.
void Feed(ReportCollector& c, std::initializer_list<std::string_view> lines) {
  for (std::string_view line : lines) c.Line(ParseMarkup(line));
}

// The header block every report begins with.
void Header(ReportCollector& c, std::string_view title) {
  // This puts the collector into the header state: the title and underline fed below are dropped,
  // the two period lines are kept, and the actual period line ends the header. The blank line
  // after it already belongs to the body, where it finds nothing to close.
  c.BeginReport(title);
  const std::string indent = "`" + std::string(29, ' ');
  Feed(c,
       {indent + "MHS Host HUB", "` ", indent + std::string(title), indent + "~~~~ ~~~~~~ ~~~", "` ", "` ",
        "!Report period from 01/01/90 to 31/12/99", "!Actual period from 04/01/93 at 00:02 to 06/01/93 at 23:54", " "});
}

// One run from end to end: a line before the report, a report with notes, two tables and two
// figures, and lines after it.
TEST(ReportCollector, ACallRecordLog) {
  ReportCollector c;
  // No report has begun yet, so this line goes to closing().
  Feed(c, {"Banner line before any report"});
  Header(c, "CALL RECORD LOG");
  // The first table has 10 columns. The row "A|B" splits into 11 cells and the last row into 9, so
  // both ways of fitting are used. "TOTALS" stands once before the second rule, as a host, and
  // once after it, as the totals row.
  Feed(c, {"%!This report shows every call to/from a host connectivity",
           "%!manager and includes all internet and gateway sessions.",
           "` ",
           "Host       Connect SMF #Out   #Ans   #OK    #FAIL  #PART  #FATL  #UNKN",
           "~10=-----------------------------------------------------------------------",
           "A|B       |Local  |  2|     2|     0|     2|     0|     0|     0|     0",
           "TOTALS    |Remote |  1|     1|     0|     0|     1|     0|     0|     0",
           "~10------------------------------------------------------------------------",
           "TOTALS        -   | - |     3|     0|     2|     1|     0|     0|     0",
           "~10=-----------------------------------------------------------------------",
           " ",
           "!Total successful calls in and out of HUB :     2",
           " ",
           "!VESKOR determined Session Errors :    -1",
           " ",
           "Known-Hosts",
           "~ 2====================",
           "Local      |      1",
           "Remote     |      1",
           "~ 2====================",
           "` "});
  // The report has to end before the next lines, or they would become parts of it. Of those five
  // lines one reaches closing(); the others are blank or rules.
  c.EndReport();
  Feed(c, {"` ", "`~10^*****", "` ", "`!ERRORS have been detected !", "`~10#. "});

  ASSERT_EQ(c.reports().size(), 1u);
  const CollectedReport& r = c.reports()[0];
  EXPECT_EQ(r.title, "CALL RECORD LOG");
  EXPECT_EQ(r.report_period, "Report period from 01/01/90 to 31/12/99");
  EXPECT_EQ(r.actual_period, "Actual period from 04/01/93 at 00:02 to 06/01/93 at 23:54");
  // A note, a table, two figures and a table: the blank lines between them end parts but add none.
  ASSERT_EQ(r.parts.size(), 5u);
  EXPECT_EQ(r.parts[0].kind, Kind::kNote);
  // Two lines of small print in a row make one note of two lines.
  EXPECT_EQ(r.parts[0].lines, (std::vector<std::string>{"This report shows every call to/from a host connectivity",
                                                        "manager and includes all internet and gateway sessions."}));
  ASSERT_EQ(r.parts[1].kind, Kind::kTable);
  const ReportTable& log = r.parts[1].table;
  EXPECT_TRUE(log.named_columns);
  // The runs of blanks in the heading differ in width, yet give no empty names.
  EXPECT_EQ(log.columns, (std::vector<std::string>{"Host", "Connect", "SMF", "#Out", "#Ans", "#OK", "#FAIL", "#PART",
                                                   "#FATL", "#UNKN"}));
  ASSERT_EQ(log.rows.size(), 2u);
  // A, B and Local were three cells; the one cell too many is joined back to the name, and the bar
  // returns without the blanks that stood around it.
  EXPECT_EQ(log.rows[0], (std::vector<std::string>{"A|B", "Local", "2", "2", "0", "2", "0", "0", "0", "0"}));
  EXPECT_EQ(log.rows[1][0], "TOTALS");  // a host of that name is a row like any other
  // The first cell "TOTALS -" is split in two, which makes 10 cells of 9; then the "-" under
  // Connect and the one under SMF are both emptied.
  EXPECT_EQ(log.totals, (std::vector<std::string>{"TOTALS", "", "", "3", "0", "2", "1", "0", "0", "0"}));
  EXPECT_EQ(r.parts[2].kind, Kind::kFigure);
  // The label ends before the blank and colon, and the blanks before the number are gone.
  EXPECT_EQ(r.parts[2].label, "Total successful calls in and out of HUB");
  EXPECT_EQ(r.parts[2].value, "2");
  EXPECT_EQ(r.parts[3].label, "VESKOR determined Session Errors");
  // A sign is part of a report number, and the value stays text.
  EXPECT_EQ(r.parts[3].value, "-1");
  ASSERT_EQ(r.parts[4].kind, Kind::kTable);
  const ReportTable& known = r.parts[4].table;
  // A single word cannot name columns, so the heading is a caption and the two cells of a row set
  // the count.
  EXPECT_FALSE(known.named_columns);
  EXPECT_EQ(known.heading, "Known-Hosts");
  EXPECT_EQ(known.columns, (std::vector<std::string>{"Known-Hosts", "Count"}));
  EXPECT_EQ(known.rows, (std::vector<std::vector<std::string>>{{"Local", "1"}, {"Remote", "1"}}));
  // A rule closes this table too, but no row follows it.
  EXPECT_TRUE(known.totals.empty());
  // Lines from before and after the report are in one list, in the order they came.
  EXPECT_EQ(c.closing(), (std::vector<std::string>{"Banner line before any report", "ERRORS have been detected !"}));
}

// Four reports go through one collector, so a totals row or a rule left over from one table would
// show up in the next.
TEST(ReportCollector, TotalsOfItemsTextsAndEmptyTables) {
  ReportCollector c;
  Header(c, "MESSAGE TOTAL REPORT");
  // The rule between All and Received marks a place where a totals row may follow, but Received
  // does not begin with "TOTALS" and stays a row. The NOTE line follows the last rule directly and
  // has to close the table itself.
  Feed(c, {"%!This report shows totals for all messages routed by HUB.", " ", "Message Totals",
           "~ 2======================", "All        |        9", "~ 2=---------------------", "Received   |        4",
           "~ 2======================", "!NOTE: descriptions of these errors in HUB.ERR", "` "});
  c.EndReport();
  Header(c, "TOP 20 USERS");
  // A heading and two rules with no row between them; the table is kept for its named columns.
  Feed(c, {"User       Host       Totals     #Sent    #Rec", "~ 5=-----------------------------------------------",
           "~ 5=-----------------------------------------------", "` "});
  c.EndReport();
  Header(c, "TOP 20 USERS");
  // The row named TOTALS comes before the second rule, so rule_inside_ is still false when it is
  // read.
  Feed(c, {"User       Host       Totals     #Sent    #Rec", "~ 5=-----------------------------------------------",
           "TOTALS  |HUB      |         5|       2|       3", "~ 5=-----------------------------------------------",
           "` "});
  c.EndReport();
  Header(c, "TRANSFER RECORD LOG");
  // Here the second rule comes first, which makes the one row a totals row. The later repeat line
  // follows a blank line, so no held line is there to become a heading.
  Feed(c,
       {"Host       #In    #Out    Bytes       #Attach  #OK    #Fail  #Part.", "~ 8=----", "~ 8-----",
        "TOTALS    |     0|     0|           0|       0|     0|     0|     0", "~ 8=----", "` ", "`~10^*****", "` "});
  c.EndReport();

  ASSERT_EQ(c.reports().size(), 4u);
  const CollectedReport& totals = c.reports()[0];
  // The note, the table and the text line.
  ASSERT_EQ(totals.parts.size(), 3u);
  const ReportTable& t = totals.parts[1].table;
  EXPECT_EQ(t.heading, "Message Totals");
  EXPECT_FALSE(t.named_columns);  // two words, but a caption: no column heading is spaced out
  EXPECT_EQ(t.rows, (std::vector<std::vector<std::string>>{{"All", "9"}, {"Received", "4"}}));
  // "NOTE:" has no blank before its colon, so the line is no figure.
  EXPECT_EQ(totals.parts[2].kind, Kind::kText);
  EXPECT_EQ(totals.parts[2].lines[0], "NOTE: descriptions of these errors in HUB.ERR");

  const CollectedReport& users = c.reports()[1];
  ASSERT_EQ(users.parts.size(), 1u);  // headings and rules, no rows: still a table
  EXPECT_TRUE(users.parts[0].table.named_columns);
  EXPECT_EQ(users.parts[0].table.columns.size(), 5u);
  EXPECT_TRUE(users.parts[0].table.rows.empty());

  const ReportTable& user = c.reports()[2].parts[0].table;  // a user of that name, not a totals row
  EXPECT_EQ(user.rows, (std::vector<std::vector<std::string>>{{"TOTALS", "HUB", "5", "2", "3"}}));
  EXPECT_TRUE(user.totals.empty());

  const CollectedReport& transfers = c.reports()[3];
  ASSERT_EQ(transfers.parts.size(), 1u);  // the end rule inside the report adds nothing
  const ReportTable& empty = transfers.parts[0].table;
  EXPECT_TRUE(empty.named_columns);
  // The single row went to the totals.
  EXPECT_TRUE(empty.rows.empty());
  // Cells of "0" are kept; it is "-" that is emptied.
  EXPECT_EQ(empty.totals, (std::vector<std::string>{"TOTALS", "0", "0", "0", "0", "0", "0", "0"}));
}

TEST(ReportCollector, RowsAreFittedToTheColumns) {
  ReportCollector c;
  Header(c, "X");
  // Five cells meet three columns, then "short" ends the table and is held. The next line has bars
  // but no rule before it, so "short" is stored as text and a table without a heading opens.
  Feed(c, {"Name       Count  Other", "~ 3=---", "a|b|c|1|2", "short", "x|y|z", " "});
  c.EndReport();
  const std::vector<ReportPart>& parts = c.reports()[0].parts;
  ASSERT_EQ(parts.size(), 3u);
  // Three columns: the extra cells of a name that holds bars join the first.
  EXPECT_EQ(parts[0].table.rows, (std::vector<std::vector<std::string>>{{"a|b|c", "1", "2"}}));
  EXPECT_EQ(parts[1].lines[0], "short");  // a line without bars ends the table
  // Rows without a heading are a table of their own, as many columns as cells.
  EXPECT_FALSE(parts[2].table.named_columns);
  // The first column takes the empty heading, and "Count" is given to tables of two columns alone.
  EXPECT_EQ(parts[2].table.columns, (std::vector<std::string>{"", "", ""}));
  EXPECT_EQ(parts[2].table.rows, (std::vector<std::vector<std::string>>{{"x", "y", "z"}}));
}

// Each text is printed when its check fails, since the loops share one line.
TEST(ReportCollector, Numbers) {
  for (const char* yes : {"0", "12", "-5", "+7", "100.00", "95.6"}) EXPECT_TRUE(IsReportNumber(yes)) << yes;
  // A point needs digits on both sides, and blanks are refused: SplitFigure trims before it asks.
  for (const char* no : {"", "-", "1.", ".5", "N/A", "1 2", "12a", " 1"}) EXPECT_FALSE(IsReportNumber(no)) << no;
  EXPECT_EQ(SplitCells("ACCTS     |Local  |  2"), (std::vector<std::string>{"ACCTS", "Local", "2"}));
  // One bar separates two cells, even when both are empty.
  EXPECT_EQ(SplitCells("|"), (std::vector<std::string>{"", ""}));
}

}  // namespace
}  // namespace veskor
