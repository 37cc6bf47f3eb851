// Tests of the whole log phase on small log fixtures: the header and its errors,
// the dispatch order with held lines, the report window, groups cut off by the end
// of the file, damaged input, and a consolidating second run.
#include "msglog/log_reader.h"

#include <random>

#include "msglog/msglog_test_support.h"

namespace veskor::testing {
namespace {

const std::string kRule(79, '\xC4');
const std::string kHeader = "*  Start: 02-Jan-95 08:00:00\n[Host \"HUB1\"]\n";

class LogReaderTest : public LogRunTest {
 protected:
  // The console text of the phase up to the first report line.
  std::string PhaseConsole() const {
    const std::string& out = Console();
    std::size_t reports = out.find(std::string(29, ' ') + "MHS Host ");
    return out.substr(0, reports);
  }
  // The console text after the frame (from the first echoed line on).
  std::string Progress() const {
    std::string text = PhaseConsole();
    std::size_t first = text.find("Wait... Opening Data Files\n");
    return first == std::string::npos ? text : text.substr(first + 27);
  }
  // Runs the phase on a log that must end the run; true when it ended early, as an
  // input that is not what it should be ends it.
  bool RunEnds(const std::string& log) {
    try {
      ReadLog(log);
    } catch (const RunEnd& end) {
      return end.exit_code == kExitEarlyEnd;
    }
    return false;
  }
};

TEST_F(LogReaderTest, ShowsEveryStepOfASmallLog) {
  ReadLog(kHeader +
          "Message from early@hub2\n"
          "    to   x@hub1\n"
          "* 03-Jan-95 09:15:00\n"
          "Mail from host HUB2 (S1234)\n"
          "  Message from ann@hub2\n"
          "    to   bob@hub1\n"
          "* 04-Jan-95 10:00:00\n"
          "Routing messages:\n"
          "  Routing msg from bob@hub1\n"
          "    -> ann@hub2 No rights\n"
          "    -> cal@hub3 Unreachable host\n"
          "    -> dan@hub1\n"
          "Call to HUB2 placed\n"
          "* 05-Feb-95 11:00:00\n"
          "Message from late@hub2\n"
          "    to   y@hub1\n");
  EXPECT_EQ(PhaseConsole(), kRule + "Parsing Progress HUB.L00\xC3\n" + kRule + "LOG File Entries\xC3\n" + kRule +
                                "Wait... Opening Data Files\n"
                                "1:*  Start: 02-Jan-95 08:00:00\n"
                                "2:[Host \"HUB1\"]\n"
                                "Host=HUB1\n"
                                "3:Message from early@hub2\n"
                                "Skipping Date :\n"
                                "4:    to   x@hub1\n"
                                "Skipping Date :\n"
                                "5:* 03-Jan-95 09:15:00\n"
                                "3/1/95 at 09:15\n"
                                "6:Mail from host HUB2 (S1234)\n"
                                "Working on host:HUB2\n"
                                "7:  Message from ann@hub2\n"
                                "8:    to   bob@hub1\n"
                                "Host Msg From=ANN@HUB2 To=BOB@HUB1\n"
                                "9:* 04-Jan-95 10:00:00\n"
                                "4/1/95 at 10:00\n"
                                "10:Routing messages:\n"
                                "11:  Routing msg from bob@hub1\n"
                                "12:    -> ann@hub2 No rights\n"
                                "Message from=BOB@HUB1 To=ANN@HUB2\n"
                                "13:    -> cal@hub3 Unreachable host\n"
                                "!Message Out=BOB@HUB1 To=CAL@HUB3\n"
                                "14:    -> dan@hub1\n"
                                "!Message Out=BOB@HUB1 To=DAN@HUB1\n"
                                "15:Call to HUB2 placed\n"
                                "Call to HUB2 placed\n"  // shown at the end of the block
                                "Call to HUB2 placed\n"  // and again as the held line
                                "16:* 05-Feb-95 11:00:00\n"
                                "5/2/95 at 11:00\n"
                                "Skipping Date :04-Jan-95\n"
                                "\nDate beyond range halting\n\n");
  EXPECT_EQ(Totals(run_.msg), "4 1 2 1 0 0 0 1 1 0");
  EXPECT_EQ(run_.rd.PeriodStartDate, "03-Jan-95");
  EXPECT_EQ(run_.rd.PeriodEndTime, "10:00");
  const std::string rule(58, '\xC4');
  EXPECT_EQ(ErrorLogText(), "NO RIGHTS TO DELIVER MESSAGE: \r\nBOB@HUB1 to ANN@HUB2 on 04-Jan-95 at 10:00\r\n" + rule +
                                "\r\nUNREACHABLE HOST IN MESSAGE: \r\nBOB@HUB1 to CAL@HUB3 on 04-Jan-95 at 10:00\r\n" +
                                rule + "\r\n");
  EXPECT_TRUE(run_.rd.ErrorsLogged);
  EXPECT_EQ(RouteRows(), (std::vector<std::string>{
                             " HUB1@BOB         |BOB     |3     |1     |        4",
                             " HUB1@DAN         |DAN     |      |1     |        1",
                             "HUB2@ANN          |ANN     |1     |1     |        2",
                             "HUB3@CAL          |CAL     |      |1     |        1",
                         }));
  EXPECT_EQ(tables_->MSGTOT.RecordCount(), 1);
  EXPECT_EQ(tables_->MSGTOT.FieldGet("ALL"), "        4");
}

TEST_F(LogReaderTest, LinesBeforeTheStartLineAreReported) {
  ReadLog("junk one\njunk two\n" + kHeader + "* 03-Jan-95 09:15:00\n");
  EXPECT_EQ(Progress(),
            "1:junk one\n"
            "ERROR: probably not a MHS log file\n"
            "2:junk two\n"
            "ERROR: probably not a MHS log file\n"
            "3:*  Start: 02-Jan-95 08:00:00\n"
            "4:[Host \"HUB1\"]\n"
            "Host=HUB1\n"
            "5:* 03-Jan-95 09:15:00\n"
            "3/1/95 at 09:15\n");
  EXPECT_EQ(run_.rd.LogHostName, "HUB1");
}

TEST_F(LogReaderTest, HostMismatchWaitsForAKeyEvenUnderNoPause) {
  struct Case {
    const char* host_line;
    const char* log_host;
  } cases[] = {{"[Host \"HUB9\"]", "HUB9"}, {"[Host \"HUB1\"", "HUB"}, {"no host here", ""}};
  for (const Case& c : cases) {
    CloseRun();
    OpenRun();
    console_.ClearOutput();
    int waits = console_.KeyWaits();
    ReadLog(std::string("*  Start: x\n") + c.host_line + "\n* 03-Jan-95 09:15:00\n");
    EXPECT_EQ(run_.rd.LogHostName, c.log_host);
    EXPECT_NE(Progress().find(std::string("ERROR: Logfile HOST name (") + c.log_host +
                              ") does not match Call Rec. file name (HUB1)\nHost=" + c.log_host + "\n"),
              std::string::npos)
        << c.host_line;
    EXPECT_EQ(console_.KeyWaits() - waits, 1) << c.host_line;
  }
}

TEST_F(LogReaderTest, LogEndingAtItsHeaderEndsTheRun) {
  struct Case {
    const char* log;
    int errors;  // "probably not a MHS log file" lines
  } cases[] = {
      {"*  Start: 02-Jan-95 08:00:00\n[Host \"HUB1\"]\n", 0},
      {"*  Start: 02-Jan-95 08:00:00\n", 0},
      {"", 0},
      {"a\nb\nc\n", 2},  // no start line at all
      {"a\n*  Start: 02-Jan-95\n[Host \"HUB1\"]", 1},
  };
  for (const Case& c : cases) {
    CloseRun();
    OpenRun();
    console_.ClearOutput();
    EXPECT_TRUE(RunEnds(c.log)) << c.log;
    std::size_t errors = 0;
    for (std::size_t at = 0; (at = Console().find("ERROR: probably not a MHS log file", at)) != std::string::npos; ++at)
      ++errors;
    EXPECT_EQ(errors, static_cast<std::size_t>(c.errors)) << c.log;
    // The work files stay for the run to close on its way out.
    EXPECT_TRUE(platform::FileExists("ROUTE.DBF"));
    EXPECT_TRUE(platform::FileExists("MSGTOT.DBF"));
  }
}

TEST_F(LogReaderTest, GroupsCutOffByTheEndOfTheFile) {
  struct Case {
    const char* body;  // after the header and a date line inside the window
    const char* totals;
  } cases[] = {
      {"Message from ann@hub2\n", "0 0 0 0 0 0 0 0 0 0"},                     // message line last
      {"Message from ann@hub2\n    to   bob@hub1\n", "1 1 0 0 0 0 0 0 0 0"},  // recipient line last
      {"Mail from host HUB2 (S1)\nMessage from ann@hub2\n", "0 0 0 0 0 0 0 0 0 0"},
      {"Mail from host HUB3 queue\n  Message Size 500 bytes, 1 Attach\n", "0 0 0 0 0 0 0 0 0 0"},
      {"Mail from host HUB3 queue\n  Message Size 500 bytes, 1 Attach\nx\n", "0 0 0 0 0 500 1 0 0 0"},
      {"Routing messages:\n  Routing msg from bob@hub1\n", "0 0 0 0 0 0 0 0 0 0"},
      {"Routing messages:\n  Routing msg from bob@hub1\n    -> ann@hub2\n", "1 0 1 0 0 0 0 0 0 0"},
      {"Routing messages:\n  Routing msg from bob@hub1\n    -> ann@hub2\n    -> cal@hub1 Unknown user\n",
       "2 0 1 1 0 0 0 0 0 1"},
      {"Routing messages:\n", "0 0 0 0 0 0 0 0 0 0"},
  };
  for (const Case& c : cases) {
    CloseRun();
    OpenRun();
    ReadLog(kHeader + "* 03-Jan-95 09:15:00\n" + c.body);
    EXPECT_EQ(Totals(run_.msg), c.totals) << c.body;
  }
}

TEST_F(LogReaderTest, LinesOfSeveralKindsAtOnce) {
  ReadLog(kHeader +
          "* 03-Jan-95 09:15:00 Message from ann@hub2\n"      // a date line that is also a message line
          "    to   bob@hub1 Internet connection up\n"        // a recipient that is also an Internet line
          "* 04-Jan-95 10:00:00 Stop: Call to HUB2\n"         // a stop line: no date, but a Call line
          "Mail from host HUB2 (S1) Message from cal@hub2\n"  // host mail line that is a message line
          "    to   dan@hub1\n");
  std::string progress = Progress();
  EXPECT_NE(progress.find("3/1/95 at 09:15\n"), std::string::npos);
  EXPECT_EQ(progress.find("4/1/95"), std::string::npos);
  std::size_t internet = 0;
  for (std::size_t at = 0; (at = progress.find("\nInternet connection up\n", at)) != std::string::npos; ++at)
    ++internet;
  EXPECT_EQ(internet, 2u);  // once ending the pair, once as the held line
  EXPECT_NE(progress.find("\nCall to HUB2\n"), std::string::npos);
  // The host mail line reads the next line as its pair: the message on the host
  // mail line itself is not taken.
  EXPECT_NE(progress.find("Working on host:HUB2\n"), std::string::npos);
  EXPECT_EQ(Totals(run_.msg), "1 1 0 0 0 0 0 0 0 0");
}

TEST_F(LogReaderTest, AddresslessMessageKeepsThePreviousSender) {
  ReadLog(kHeader +
          "* 03-Jan-95 09:15:00\n"
          "Message from ann@hub2\n"
          "    to   bob@hub1\n"
          "Message from nobody\n"
          "    to   cal@hub1\n");
  EXPECT_EQ(RouteRows(), (std::vector<std::string>{
                             " HUB1@BOB         |BOB     |      |1     |        1",
                             " HUB1@CAL         |CAL     |      |1     |        1",
                             "HUB2@ANN          |ANN     |2     |      |        2",
                         }));
}

TEST_F(LogReaderTest, QueueMailCountsSizeLines) {
  ReadLog(kHeader +
          "* 03-Jan-95 09:15:00\n"
          "Mail from host HUB3 queue\n"
          "  Message Size 1000 bytes, 0 Attach\n"
          "  Message Size 250 bytes, 3 Attach\n"
          "  Message Size lots bytes, x Attach\n"
          "Call to HUB3\n");
  EXPECT_NE(Progress().find("4:Mail from host HUB3 queue\nMail from Host:HUB3\n"
                            "5:  Message Size 1000 bytes, 0 Attach\nMsg size=1000 bytes - # Atts=0\n"
                            "6:  Message Size 250 bytes, 3 Attach\nMsg size=250 bytes - # Atts=3\n"
                            "7:  Message Size lots bytes, x Attach\nMsg size=lots bytes - # Atts=x\n"
                            "8:Call to HUB3\nCall to HUB3\n"),
            std::string::npos);
  EXPECT_EQ(Totals(run_.msg), "0 0 0 0 0 1250 3 0 0 0");
}

TEST_F(LogReaderTest, LongLinesAreCutAndDamagedBytesPass) {
  std::string long_line = "Call to " + std::string(300, 'x');
  ReadLog(kHeader + "* 03-Jan-95 09:15:00\n" + long_line + "\n");
  EXPECT_NE(Progress().find("4:" + long_line.substr(0, 255) + "\n"), std::string::npos);
  EXPECT_EQ(Progress().find(long_line.substr(0, 256)), std::string::npos);

  // Random bytes around the phrases the reader looks for: it must end, without a hang.
  const char* phrases[] = {"* 03-Jan-95 09:15:00",
                           "Mail from host ",
                           "queue",
                           "Message from ",
                           " to  ",
                           "Routing messages:",
                           "Routing msg from ",
                           " -> ",
                           "Message Size ",
                           " bytes, ",
                           "Attach",
                           "Internet connection",
                           "Call to",
                           "@",
                           ".",
                           ":",
                           "-",
                           "\xB2",
                           "(S"};
  std::mt19937 random(7);
  for (int round = 0; round < 20; ++round) {
    std::string log = kHeader;
    for (int i = 0; i < 200; ++i) {
      int pick = static_cast<int>(random() % 24);
      if (pick < 19)
        log += phrases[pick];
      else if (pick < 22)
        log += '\n';
      else
        log += static_cast<char>(random() % 256);
    }
    CloseRun();
    OpenRun();
    try {
      ReadLog(log);
    } catch (const RunEnd& end) {
      EXPECT_EQ(end.exit_code, kExitEarlyEnd);  // a Ctrl-Z right after the header ends the run
    }
  }
}

TEST_F(LogReaderTest, EchoNumbersCountOnAcrossEveryCarry) {
  // Each line's echo starts with its number: past 9, 99 and 999, the number gains
  // a digit, and the text after it is the line's own, longer or shorter than the last.
  std::vector<std::string> lines = {"*  Start: 02-Jan-95 08:00:00", "[Host \"HUB1\"]", "* 03-Jan-95 09:15:00"};
  for (std::size_t i = 4; i <= 1002; ++i) lines.push_back(i % 2 ? "Note " + std::string(i % 7, 'x') : "");
  std::string log;
  for (const std::string& line : lines) log += line + "\n";
  ReadLog(log);
  const std::string progress = Progress();
  std::size_t at = 0;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string expected = std::to_string(i + 1) + ":" + lines[i] + "\n";
    std::size_t found = progress.find(expected, at);
    ASSERT_NE(found, std::string::npos) << expected;
    ASSERT_TRUE(found == 0 || progress[found - 1] == '\n') << expected;
    at = found + expected.size();
  }
}

TEST_F(LogReaderTest, SecondConsolidatingRunDoublesEveryTotal) {
  AddHub("HUB2");
  const std::string log = kHeader +
                          "* 03-Jan-95 09:15:00\n"
                          "Mail from host HUB2 (S1)\n"
                          "Message from ann@hub2\n"
                          "    to   bob@hub1\n"
                          "Routing messages:\n"
                          "  Routing msg from bob@hub1\n"
                          "    -> ann@hub2 No rights\n"
                          "    -> cal@hub3\n"
                          "Mail from host HUB3 queue\n"
                          "  Message Size 700 bytes, 2 Attach\n"
                          "end\n";
  ReadLog(log);
  EXPECT_EQ(Totals(run_.msg), "3 1 2 0 0 700 2 0 1 0");
  std::vector<std::string> first_route = RouteRows();
  CloseRun();

  run_.opt.AppendMode = true;
  OpenRun();
  ReadLog(log);
  EXPECT_EQ(Totals(run_.msg), "6 2 4 0 0 1400 4 0 2 0");
  kit::Table& msgtot = tables_->MSGTOT;
  EXPECT_EQ(msgtot.RecordCount(), 1);
  msgtot.GetRec(kit::Move::Top);
  EXPECT_EQ(msgtot.FieldGet("BYTES_REC"), "     1400");
  EXPECT_EQ(RouteRows(), (std::vector<std::string>{
                             " HUB1@BOB         |BOB     |4     |2     |        6",
                             "HUB2@ANN          |ANN     |2     |2     |        4",
                             "HUB3@CAL          |CAL     |      |2     |        2",
                         }));
  EXPECT_EQ(first_route.size(), 3u);
  EXPECT_EQ(HubsRows(), (std::vector<std::string>{"HUB2 2/2"}));
}

TEST_F(LogReaderTest, ProgressScreenShowsTheNewestEntriesOnTop) {
  ReadLog(kHeader +
          "* 03-Jan-95 09:15:00\n"
          "Message from ann@hub2\n"
          "    to   bob@hub1\n"
          "Call to HUB2\n"
          "x\n"
          "y\n");
  // The screen as the phase left it.
  const platform::ScreenModel* phase = &console_.Screen();
  auto row = [phase](int r) { return TrimRight(phase->RowBytes(r)); };
  auto rule = [](std::size_t n) { return std::string(n, '\xC4'); };
  EXPECT_EQ(row(1), rule(24) + "Parsing Progress HUB.L00\xC3" + rule(30));
  EXPECT_EQ(row(17), rule(29) + "LOG File Entries\xC3" + rule(33));
  EXPECT_EQ(row(25), rule(79));
  for (int r : {1, 17, 25}) EXPECT_EQ(phase->At(1, r).attr, 0x30) << "frame row " << r;  // black on cyan
  // The work window, rows 2 to 16: what was recognised, newest first.
  const std::vector<std::string> work = {"Call to HUB2", "Host Msg From=ANN@HUB2 To=BOB@HUB1", "3/1/95 at 09:15",
                                         "Host=HUB1"};
  for (std::size_t i = 0; i < work.size(); ++i) EXPECT_EQ(row(2 + static_cast<int>(i)), work[i]);
  for (int r = 2 + static_cast<int>(work.size()); r <= 16; ++r) EXPECT_EQ(row(r), "") << r;
  EXPECT_EQ(phase->At(1, 2).attr, 0x1E);  // read in yellow on blue
  // The echo window, rows 18 to 24: the lines read, newest first; the oldest is gone.
  const std::vector<std::string> echo = {"8:y",
                                         "7:x",
                                         "6:Call to HUB2",
                                         "5:    to   bob@hub1",
                                         "4:Message from ann@hub2",
                                         "3:* 03-Jan-95 09:15:00",
                                         "2:[Host \"HUB1\"]"};
  for (std::size_t i = 0; i < echo.size(); ++i) EXPECT_EQ(row(18 + static_cast<int>(i)), echo[i]);
  EXPECT_EQ(phase->At(1, 18).attr, 0x1E);
}

TEST_F(LogReaderTest, HaltingWaitsForTheFirstDateLine) {
  // END=15/02/00 gives the day number -1: every date lies beyond the window, but
  // the lines before the first date line are only skipped, not a reason to halt.
  run_.opt.EndText = "15/02/00";
  run_.opt.EndDay = DateToDay(run_.opt.EndText, false);
  ASSERT_EQ(run_.opt.EndDay, -1);
  ReadLog(kHeader +
          "Message from ann@hub2\n"
          "    to   bob@hub1\n"
          "* 03-Jan-95 09:15:00\n"
          "never read\n");
  EXPECT_EQ(Progress(),
            "1:*  Start: 02-Jan-95 08:00:00\n"
            "2:[Host \"HUB1\"]\n"
            "Host=HUB1\n"
            "3:Message from ann@hub2\n"
            "Skipping Date :\n"
            "4:    to   bob@hub1\n"
            "Skipping Date :\n"
            "5:* 03-Jan-95 09:15:00\n"
            "3/1/95 at 09:15\n"
            "Skipping Date :\n"
            "\nDate beyond range halting\n\n");
  EXPECT_EQ(Totals(run_.msg), "0 0 0 0 0 0 0 0 0 0");
}

}  // namespace
}  // namespace veskor::testing
