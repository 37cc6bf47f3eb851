// Tests of the message reports as they reach the text report: the rows, their
// order and form, the NOTE line, the TOP 20 selection and the closing prompts.
#include "msglog/message_reports.h"

#include "msglog/msglog_test_support.h"
#include "report/report_lines.h"

namespace veskor::testing {
namespace {

// Fills the work tables or the totals, prints a report and compares what arrives in the text
// report line by line. Most cases call a single report function and look at Body, which leaves out
// the header block; the last one runs all four reports and looks at the console and its key waits
// instead. Records come either from AddRoute and AddHub, which write fields directly, or from
// AccountOne, which goes through the real accounting. The constants are the rules as they appear
// in the file, without the leading control characters that the report code passes to EmitLine.
const std::string kEq21(21, '='), kDash21(21, '-'), kEq30(30, '='), kDash30(30, '-'), kDash47(47, '-');

class ReportsTest : public LogRunTest {
 protected:
  void SetUp() override {
    // The base must go first: it creates the tables and opens the report outputs, and
    // OpenLogTablesOnly then works on those tables.
    LogRunTest::SetUp();
    OpenLogTablesOnly();
  }

  // The lines of the text report after the 9 lines of the report header block.
  std::vector<std::string> Body() {
    // TextReportText flushes the report files before reading, so lines still buffered are
    // included.
    std::string text = TextReportText();
    std::vector<std::string> lines;
    std::size_t at = 0;
    while (at < text.size()) {
      std::size_t end = text.find("\r\n", at);
      // A last line without CR LF is kept too; the step of two then goes past the end and stops
      // the loop.
      if (end == std::string::npos) end = text.size();
      lines.push_back(text.substr(at, end - at));
      at = end + 2;
    }
    EXPECT_GE(lines.size(), 9u);
    // EXPECT_GE records a failure but does not stop, so this return keeps begin() + 9 from
    // pointing past the end.
    if (lines.size() < 9) return {};
    return std::vector<std::string>(lines.begin() + 9, lines.end());
  }

  // A ROUTE record as the accounting writes it.
  void AddRoute(const std::string& user, const std::string& workgroup, const std::string& sent,
                const std::string& received, int total) {
    kit::Table& route = tables_->ROUTE;
    route.Blank();
    route.FieldPut("USER", user);
    route.FieldPut("WORKGROUP", workgroup);
    route.FieldPut("SENT", sent);
    route.FieldPut("RECEIVED", received);
    // The total is given separately and not derived from sent and received, so a test can choose
    // it freely. Padding to nine places makes text order agree with number order: unpadded, "9"
    // would sort after "75".
    route.FieldPut("TOTALMSG", RightAlign(std::to_string(total), 9));
    route.Append();
  }
};

TEST_F(ReportsTest, MessageTotalsWithoutErrorsHaveNoNote) {
  // The values follow the field order of MsgTotals: 7 in all, made up of 2 received, 3 sent, 1
  // internal and 1 HVia, then 1000 bytes, 2 attachments and three error counters at zero.
  run_.msg = MsgTotals{7, 2, 3, 1, 1, 1000, 2, 0, 0, 0};
  MessageTotalReport(run_.out, run_.rd, run_.msg);
  EXPECT_EQ(Body(), (std::vector<std::string>{
                        "This report shows totals for all messages routed by HUB1.",
                        " ",
                        "Message Totals",
                        kEq21,
                        "All        |        7",
                        kDash21,
                        "Received   |        2",
                        "Sent       |        3",
                        "Internal   |        1",
                        "HVia       |        1",
                        kEq21,
                        " ",
                        "Receive ONLY stats",
                        kEq21,
                        "Bytes-Rec. |     1000",
                        "Attachments|        2",
                        kEq21,
                        " ",
                        "Message Errors",
                        kEq30,
                        "UnReachable Hosts      |     0",
                        "No Rights              |     0",
                        "Undeliverable Mail     |     0",
                        kEq30,
                        " ",
                    }));
}

TEST_F(ReportsTest, OneMessageErrorAddsTheNoteLine) {
  run_.msg.UNREACH = 1;
  MessageTotalReport(run_.out, run_.rd, run_.msg);
  std::vector<std::string> body = Body();
  // The report without errors has 25 lines; the note makes 26 and sits between the closing rule
  // and the final blank line. The assertion stops the test before the fixed indexes below could
  // run past the end.
  ASSERT_EQ(body.size(), 26u);
  EXPECT_EQ(body[20], "UnReachable Hosts      |     1");
  EXPECT_EQ(body[24], "NOTE: descriptions of these errors in HUB1.ERR");
  EXPECT_EQ(body[25], " ");
}

TEST_F(ReportsTest, MessagesByHostInHostOrderWithWideHosts) {
  // HUB2 is added before HUB1 so that the expected order can only come from the index, not from
  // the order of entry. HUBLONGNAM has ten characters, and its row grows wider instead of being
  // cut to eight.
  AddHub("HUB2");
  AddHub("HUB1");
  AddHub("HUBLONGNAM");
  kit::Table& hubs = tables_->HUBS;
  ASSERT_TRUE(hubs.Find("HUB2"));
  hubs.FieldPut("MSG_SENT", "3");
  hubs.FieldPut("MSG_REC", "0");
  // Writes the changed counters back to the record that Find made current; the other two hosts
  // keep blank counters, which print as 0.
  hubs.PutRec(hubs.RecNo());
  MessagesByHost(run_.out, tables_->HUBS, run_.rd);
  EXPECT_EQ(Body(), (std::vector<std::string>{
                        "Shows totals for messages SENT and RECEIVED by each Host.",
                        "HUB1 is shown first, others follow alphabetically.",
                        "Every message results in 1 sent & 1 received component.",
                        " ",
                        "Host       Msg.Sent    Msg.Rec",
                        kDash30,
                        "HUB1    |         0|         0",
                        "HUB2    |         3|         0",
                        "HUBLONGNAM|         0|         0",
                        kDash30,
                        " ",
                    }));
}

TEST_F(ReportsTest, MailRoutingStatsListsTheHubsUsersFirstAndTotals) {
  // What the accounting leaves after ALL = 4 messages.
  AccountOne({"ZED", "HUB1", "ANN", "AAA"});
  // Both users are at the hub, so this message counts once as sent for BOB and once as received
  // for ZED. With the message ZED sent before, his row shows 2 = 1 + 1. Over all four messages the
  // totals become 4 sent, 4 received and 8 together.
  AccountOne({"BOB", "HUB1", "ZED", "HUB1"});
  AccountOne({"CAL", "HUB2", "DON", "HUB21"});
  AccountOne({"CAL", "HUB2", "EVE", "HUB2A"});
  MailRoutingStats(run_.out, tables_->ROUTE, run_.rd);
  EXPECT_EQ(Body(), (std::vector<std::string>{
                        "Routing Records record the routing of individual mail items.",
                        "Users are shown alphabetically, grouped by host. Users at",
                        "HUB1 are shown first, other hosts follow alphabetically.",
                        " ",
                        "User       Host       Totals     #Sent    #Rec",
                        kDash47,
                        "BOB     |HUB1     |         1|       1|       0",
                        "ZED     |HUB1     |         2|       1|       1",
                        "ANN     |AAA      |         1|       0|       1",
                        "DON     |HUB21    |         1|       0|       1",  // "1" sorts before the "@" of HUB2
                        "CAL     |HUB2     |         2|       2|       0",
                        "EVE     |HUB2A    |         1|       0|       1",  // "A" sorts after it
                        kDash47,
                        "TOTALS  |    -    |         8|       4|       4",
                        kDash47,
                        " ",
                    }));
}

TEST_F(ReportsTest, EmptyTablesGiveHeadingsAndZeroTotals) {
  MailRoutingStats(run_.out, tables_->ROUTE, run_.rd);
  std::vector<std::string> body = Body();
  // Four text lines, the column heading, a rule, no rows, a second rule, the TOTALS line, the last
  // rule and the blank line make 10, so body[6] is the rule that follows the empty list.
  ASSERT_EQ(body.size(), 10u);
  EXPECT_EQ(body[6], kDash47);
  EXPECT_EQ(body[7], "TOTALS  |    -    |         0|       0|       0");
}

TEST_F(ReportsTest, TopUsersListsTwentyOwnUsersByDecreasingTotal) {
  // Five users more than the report takes: U25 with 75 down to U6 with 18 are expected, and U5 to
  // U1 must be left out.
  for (int i = 1; i <= 25; ++i) {
    std::string user = "U";
    user += std::to_string(i);  // appended: GCC 12 warns falsely about a text put in front
    AddRoute(user, " HUB1@" + user, std::to_string(i), "", i * 3);
  }
  // Both records have higher totals than any hub user but belong to another host, one key with a
  // leading blank and one without. They must neither appear nor reduce the twenty rows.
  AddRoute("BIG", "HUB2@BIG", "999", "", 999);
  AddRoute("BIG", " HUB2@BIG", "998", "", 998);
  TopUsers(run_.out, tables_->ROUTE, run_.rd);
  std::vector<std::string> body = Body();
  ASSERT_EQ(body.size(), 2u + 20u + 2u);
  EXPECT_EQ(body[0], "User       Host       Totals     #Sent    #Rec");
  for (int row = 0; row < 20; ++row) {
    // Row 0 is U25 and row 19 is U6. The total is three times the sent count, so a mix-up of the
    // two columns would show.
    int i = 25 - row;
    std::string user = "U";
    user += std::to_string(i);  // appended: GCC 12 warns falsely about a text put in front
    EXPECT_EQ(body[2 + row],
              LeftAlign(user, 8) + "|HUB1     |" + IntText(i * 3, 10) + "|" + IntText(i, 8) + "|" + "       0");
  }
  EXPECT_EQ(body[22], kDash47);
}

TEST_F(ReportsTest, TopUsersSelectsByTheCallFileHub) {
  // LogHostName and HubHostName now differ. ANN has the higher total but sits at OTHER, so only
  // BOB at HUB1 may be listed, which shows that the selection goes by HubHostName.
  run_.rd.LogHostName = "OTHER";
  AddRoute("ANN", " OTHER@ANN", "5", "", 5);
  AddRoute("BOB", "HUB1@BOB", "", "2", 2);
  TopUsers(run_.out, tables_->ROUTE, run_.rd);
  std::vector<std::string> body = Body();
  // Column heading, rule, one user row, rule and blank line.
  ASSERT_EQ(body.size(), 5u);
  EXPECT_EQ(body[2], "BOB     |HUB1     |         2|       0|       2");
}

TEST_F(ReportsTest, ClosingPromptsOnlyWithoutNoPause) {
  for (bool no_pause : {true, false}) {
    run_.opt.NoPause = no_pause;
    console_.ClearOutput();
    // The test takes the difference in key waits over this pass, so waits from an earlier pass do
    // not count.
    int waits = console_.KeyWaits();
    MessageReports(run_.out, *tables_, run_.rd, run_.msg);
    const std::string& out = Console();
    bool prompted = out.find("Routing totals report complete ... press any key to continue") != std::string::npos;
    std::size_t reports = 0;
    // The search is case-sensitive: the prompt of the totals report has a small "report complete"
    // and is not counted here, which leaves the three reports that share the other prompt.
    for (std::size_t at = 0; (at = out.find("Report complete ... press any key to continue", at)) != std::string::npos;
         ++at)
      ++reports;
    EXPECT_EQ(prompted, !no_pause);
    EXPECT_EQ(reports, no_pause ? 0u : 3u);
    std::size_t pauses = 0;
    for (std::size_t at = 0; (at = out.find("Paused ... press any key", at)) != std::string::npos; ++at) ++pauses;
    // Page pauses also wait for a key, so they are counted from the output and added to the four
    // closing prompts. With NoPause set there must be no wait at all.
    EXPECT_EQ(console_.KeyWaits() - waits, no_pause ? 0 : 4 + static_cast<int>(pauses));
  }
}

}  // namespace
}  // namespace veskor::testing
