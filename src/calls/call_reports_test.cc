// Tests of the call reports: connection names, the computed HOST CALL STATS figures
// and both reports as they reach the text report, from a CALL table filled here.
#include "calls/call_reports.h"

#include "calls/call_test_support.h"
#include "report/report_files.h"

namespace veskor {
namespace {

// Blanks, an empty text and "x" all count as 0 and so give "Local  ", and a blank before or after
// the digit does not matter. 99999 lies beyond 16 bits, yet it must come out as "Unknown" and not
// fall back to 0 as a text that is no number does.
TEST(ConnectionName, Codes) {
  struct Case {
    const char* in;
    const char* want;
  } cases[] = {
      {"0", "Local  "}, {"  ", "Local  "}, {"", "Local  "},      {"x", "Local  "},  {"1", "Remote "},  {"2", "Remote "},
      {"3", "Int-Net"}, {"3 ", "Int-Net"}, {"4", "Gateway"},     {"5", "Gateway"},  {"10", "Discard"}, {"6", "Unknown"},
      {"7", "Unknown"}, {"-1", "Unknown"}, {"99999", "Unknown"}, {" 3", "Int-Net"},
  };
  // The input is quoted in the failure message so that the blank and empty cases can be told
  // apart.
  for (const Case& c : cases) EXPECT_EQ(ConnectionName(c.in), c.want) << "'" << c.in << "'";
}

// Each row runs the five stored texts through ComputeHostFigures and compares all three results,
// padding included. For 4 OK calls and times 130, 40 and 60 the average is (130 - (40 + 60)) / 4 =
// 7.5, shown as "  7.5". In the last row the calls add up to 1.5 and show as 2, but the percentage
// uses the unrounded sum: 0.5 / 1.5 gives 33.33, where 0.5 / 2 would give 25.00.
TEST(HostFigures, RoundingAndSpecialCases) {
  struct Case {
    // Stands for RES0, RES2, TOT_DURAT, IN_DURAT and OUT_DURAT, in the parameter order of
    // ComputeHostFigures.
    const char *ok, *fail, *tot, *in, *out;
    const char *calls, *percent, *average;
  } cases[] = {
      {"3", "1", "0", "0", "0", "    4", "25.00", "  0.0"},
      {"2", "1", "0", "0", "0", "    3", "33.33", "  0.0"},
      {"1", "2", "0", "0", "0", "    3", "66.67", "  0.0"},
      {"4", "0", "130", "40", "60", "    4", "0.00", "  7.5"},
      {"0", "0", "130", "40", "60", "    0", "100.00", "N/A"},
      {"      ", "5     ", "", "", "", "    5", "100.00", "N/A"},
      // Halves round up although 2.25, 12.125 and 2.35 are not exact in binary.
      {"4", "0", "9", "0", "0", "    4", "0.00", "  2.3"},
      {"703", "97", "0", "0", "0", "  800", "12.13", "  0.0"},
      {"20", "0", "47", "0", "0", "   20", "0.00", "  2.4"},
      {"20", "0", "1", "0", "0", "   20", "0.00", "  0.1"},
      {"7", "1", "1", "0", "0", "    8", "12.50", "  0.1"},
      // A negative set-up time (times that add up within the allowed range).
      {"4", "0", "0", "9", "0", "    4", "0.00", " -2.3"},
      // Wider than the column: kept whole.
      {"999999", "999999", "999999999", "0", "0", "1999998", "50.00", "1000.0"},
      {"abc", "1", "5", "0", "0", "    1", "100.00", "N/A"},
      // Fractions from a table kept by another tool.
      {"2.5", "0", "10", "0", "0", "    3", "0.00", "  4.0"},
      {"1", "0.5", "2.5", "0", "0", "    2", "33.33", "  2.5"},
  };
  for (const Case& c : cases) {
    HostFigures f = ComputeHostFigures(c.ok, c.fail, c.tot, c.in, c.out);
    // The five inputs name the failing row, since the loop goes on after a mismatch.
    std::string where = std::string(c.ok) + "/" + c.fail + "/" + c.tot + "/" + c.in + "/" + c.out;
    EXPECT_EQ(f.total_calls, c.calls) << where;
    EXPECT_EQ(f.fail_percent, c.percent) << where;
    EXPECT_EQ(f.average_setup, c.average) << where;
  }
}

// Fixture for whole reports: a test fills CALL with AddRows, runs the reports against the open
// outputs and then reads the text file back with TextReport. Lines and Header build the expected
// text in the same CR LF form.
class CallReportsTest : public testing::CallRunTest {
 protected:
  // One CALL record as texts, so that "" can stand for a field left blank. The rows are
  // initialised by position, so a change of order here shifts the values in every test row.
  struct Row {
    const char *host, *ver, *orig, *ans, *tot, *in, *out, *con, *res0, *res1, *res2, *res127, *res255, *speed;
  };

  void SetUp() override {
    // The base set-up comes first: it prepares the run, sets the January report window and turns
    // NoPause on.
    CallRunTest::SetUp();
    OpenCallTables(*tables_, false);
    // Set before the outputs are opened because the name is passed to that call; the report
    // headings are expected to show it too.
    run_.rd.HubHostName = "HUB";
    run_.out.OpenReportOutputs(run_.rd.HubHostName);
  }

  void AddRows(const std::vector<Row>& rows) {
    kit::Table& t = tables_->CALL;
    for (const Row& r : rows) {
      t.Blank();
      // Paired by index with the values below, so both lists must keep the same order and length.
      const char* names[] = {"HOST",     "SESS_VER", "ORIGINATE", "ANSWER", "TOT_DURAT", "IN_DURAT", "OUT_DURAT",
                             "CON_TYPE", "RES0",     "RES1",      "RES2",   "RES127",    "RES255",   "SPEED"};
      const char* values[] = {r.host, r.ver,  r.orig, r.ans,  r.tot,    r.in,     r.out,
                              r.con,  r.res0, r.res1, r.res2, r.res127, r.res255, r.speed};
      // The 14 is the length of both lists; a field added to them without raising it would never
      // be stored.
      for (int i = 0; i < 14; ++i) t.FieldPut(names[i], values[i]);
      t.Append();
    }
  }

  // Closes the outputs before reading so that the file is complete, which is why it belongs after
  // the last report of a test.
  std::string TextReport() {
    run_.out.CloseReportOutputs();
    return ReadFile("HUB.TXT");
  }

  // Every line gets CR LF, the last one too, so blocks can be joined with + as they are. An empty
  // report line is expected as a single blank, not as "".
  static std::string Lines(std::initializer_list<std::string> lines) {
    std::string text;
    for (const std::string& l : lines) text += l + "\r\n";
    return text;
  }

  // The expected heading of either report. The report period is the window set by the base
  // fixture, but the actual period is fixed text and fits only a test that sets the same dates and
  // times in the reader state.
  static std::string Header(const std::string& title, const std::string& underline) {
    std::string indent(29, ' ');
    return Lines({indent + "MHS Host HUB", " ", indent + title, indent + underline, " ", " ",
                  "Report period from 01/01/93 to 31/01/93",
                  "Actual period from 04/01/93 at 08:00 to 05/01/93 at 17:00", " "});
  }
};

// The seven hosts cover all six connection names, with Local twice. EEE (Discard) and FFF
// (Unknown) appear as lines and in TOTALS but add nothing to Known-Hosts, whose four counts sum to
// 5. RES1, RES127 and RES255 are each set on one host only, so a mix-up of the #PART, #FATL and
// #UNKN columns would show.
TEST_F(CallReportsTest, BothReportsLineByLine) {
  // Rows appended out of key order: the reports walk the HOST index.
  AddRows({
      {"GGG", "", "", "4", "9", "", "", "", "4", "", "", "", "", "9600"},
      {"AAA", "2", "2", "1", "130", "40", "60", "0", "2", "", "1", "", "", "9600"},
      {"BBB", "", "", "3", "300", "100", "100", "1", "3", "", "", "", "", "14400"},
      {"CCC", "2", "1", "1", "50", "10", "10", "3", "1", "", "", "1", "", "0"},
      {"DDD", "2", "1", "1", "", "", "", "4", "", "1", "1", "", "", "0"},
      {"EEE", "", "1", "", "", "", "", "10", "", "", "", "", "1", ""},
      {"FFF", "", "", "1", "9", "", "", "7", "1", "", "", "", "", "2400"},
  });
  // The date has a leading blank, while the expected heading has just one blank between "from" and
  // the date.
  run_.rd.PeriodStartDate = " 04/01/93";
  run_.rd.PeriodStartTime = "08:00";
  run_.rd.PeriodEndDate = "05/01/93";
  run_.rd.PeriodEndTime = "17:00";
  // This count comes from the reader state and not from CALL; it must appear in the Session Errors
  // line.
  run_.rd.SessionErrors = 3;
  // Taken before the first report because the colours span both: CallRecordLog leaves white on
  // blue behind, and HostCallStats must bring back this earlier attribute.
  int attr_before = console_.TextAttr();

  CallRecordLog(run_.out, tables_->CALL, run_.rd);
  EXPECT_EQ(console_.TextAttr(), platform::MakeAttr(platform::kWhite, platform::kBlue));
  HostCallStats(run_.out, tables_->CALL, run_.rd);
  EXPECT_EQ(console_.TextAttr(), attr_before);
  EXPECT_EQ(console_.KeyWaits(), 0);  // NOPAUSE

  const std::string dashes(71, '-'), equals(19, '=');
  // Both reports go into one text file in the order they were run. Line AAA shows the figures: 2
  // OK and 1 failed give 1 / 3 = 33.33 percent, and (130 - 100) / 2 = 15.0. EEE has neither OK nor
  // failed calls and still shows 100.00 and N/A.
  std::string want = Header("CALL RECORD LOG", "~~~~ ~~~~~~ ~~~") +
                     Lines({"This report shows every call to/from a host connectivity",
                            "manager and includes all internet and gateway sessions.",
                            " ",
                            "Host       Connect SMF #Out   #Ans   #OK    #FAIL  #PART  #FATL  #UNKN",
                            dashes,
                            "AAA       |Local  |  2|     2|     1|     2|     1|     0|     0|     0",
                            "BBB       |Remote |  0|     0|     3|     3|     0|     0|     0|     0",
                            "CCC       |Int-Net|  2|     1|     1|     1|     0|     0|     1|     0",
                            "DDD       |Gateway|  2|     1|     1|     0|     1|     1|     0|     0",
                            "EEE       |Discard|  0|     1|     0|     0|     0|     0|     0|     1",
                            "FFF       |Unknown|  0|     0|     1|     1|     0|     0|     0|     0",
                            "GGG       |Local  |  0|     0|     4|     4|     0|     0|     0|     0",
                            dashes,
                            "TOTALS        -   | - |     5|    11|    11|     2|     1|     1|     1",
                            dashes,
                            " ",
                            "Total successful calls in and out of HUB :    11",
                            " ",
                            "VESKOR determined Session Errors :     3",
                            " ",
                            "Known-Hosts",
                            equals,
                            "Local      |      2",
                            "Remote     |      1",
                            "Internet   |      1",
                            "Gateways   |      1",
                            equals,
                            " ",
                            "Call-Totals",
                            equals,
                            "Local      |      2",
                            "Remote-In  |      3",
                            "Remote-Out |      0",
                            "Int.net-In |      1",
                            "Int.net-Out|      1",
                            "Gateways   |      1",
                            equals,
                            " "}) +
                     Header("HOST CALL STATS", "~~~~ ~~~~ ~~~~~") +
                     Lines({"Speed     = speed in bps (Internet & Gateways - always 0).",
                            "Tot Time  = Total session time incl. call setup & hangup.",
                            "In  Time  = Total Inbound message transfer time in secs.",
                            "Out Time  = Total Outbound message transfer time in secs.",
                            "%Fail     = Percentage of calls that connected but failed.",
                            "Tot Calls = Total calls calc. as (OK + Failed Calls).",
                            "Ave Setup = Ave. time required to setup each connection.",
                            " ",
                            "Host       Speed  Tot.Time  In.Time  Out.Time   %Fail    Tot.Calls Ave.Setup",
                            std::string(76, '-'),
                            "AAA       |9600  |      130|       40|       60|   33.33|       3|      15.0",
                            "BBB       |14400 |      300|      100|      100|    0.00|       3|      33.3",
                            "CCC       |0     |       50|       10|       10|    0.00|       1|      30.0",
                            "DDD       |0     |        0|        0|        0|  100.00|       1|       N/A",
                            "EEE       |      |        0|        0|        0|  100.00|       0|       N/A",
                            "FFF       |2400  |        9|        0|        0|    0.00|       1|       9.0",
                            "GGG       |9600  |        9|        0|        0|    0.00|       4|       2.3",
                            std::string(76, '-'),
                            " ",
                            std::string(79, '*'),
                            " "});
  // Comparing the whole file also catches extra, missing or reordered lines.
  EXPECT_EQ(TextReport(), want);
}

// Without rows the headings, rules and totals must still be written. The actual period is not set
// here, so the test looks for single passages instead of using Header.
TEST_F(CallReportsTest, EmptyTableGivesHeadingsAndZeroTotals) {
  CallRecordLog(run_.out, tables_->CALL, run_.rd);
  HostCallStats(run_.out, tables_->CALL, run_.rd);
  std::string text = TextReport();
  // The CR LF on both sides ties the match to one complete line.
  EXPECT_NE(text.find("\r\nTOTALS        -   | - |     0|     0|     0|     0|     0|     0|     0\r\n"),
            std::string::npos);
  EXPECT_NE(text.find("\r\nGateways   |      0\r\n" + std::string(19, '=') + "\r\n \r\n"), std::string::npos);
  // HOST CALL STATS: the column heading and the rule, then at once the closing rule.
  EXPECT_NE(text.find("Ave.Setup\r\n" + std::string(76, '-') + "\r\n" + std::string(76, '-') + "\r\n"),
            std::string::npos);
}

TEST_F(CallReportsTest, PromptsWithoutNoPause) {
  // Undoes the fixture's setting after the outputs were opened, so the reports have to follow the
  // option as it stands when they run.
  run_.opt.NoPause = false;
  // Each report ends with the prompt and a key wait; the screen pages wait as well.
  auto count = [this](const std::string& what) {
    int n = 0;
    // Moves on one character after each match and reads the console text afresh, so the same
    // lambda serves after each report.
    for (std::size_t at = Console().find(what); at != std::string::npos; at = Console().find(what, at + 1)) ++n;
    return n;
  };
  const std::string prompt = "Report complete ... press any key to continue";
  CallRecordLog(run_.out, tables_->CALL, run_.rd);
  EXPECT_EQ(count(prompt), 1);
  // Nothing may be written after the prompt, not even once the key has been pressed.
  EXPECT_TRUE(Console().ends_with(prompt));
  // One wait belongs to the final prompt and one to each page pause. Counting the pauses in the
  // console text keeps the test free of any fixed screen height.
  EXPECT_EQ(console_.KeyWaits(), 1 + count("Paused ..."));
  HostCallStats(run_.out, tables_->CALL, run_.rd);
  EXPECT_EQ(count(prompt), 2);
  // The console is not cleared between the reports, so prompts and waits add up: two final prompts
  // plus the page pauses of both.
  EXPECT_EQ(console_.KeyWaits(), 2 + count("Paused ..."));
}

}  // namespace
}  // namespace veskor
