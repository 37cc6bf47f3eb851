// Tests of the message accounting: classification against the log's host, the ROUTE
// and HUBS counts, delivery-error entries, size lines and the MSGTOT record.
#include "msglog/message_accounting.h"

#include <map>

#include "msglog/log_lines.h"
#include "msglog/msglog_test_support.h"

namespace veskor::testing {
namespace {

class AccountingTest : public LogRunTest {
 protected:
  void SetUp() override {
    LogRunTest::SetUp();
    OpenLogTablesOnly();
    LoadTotals();
  }
  void Account(const std::string& from_user, const std::string& from_host, const std::string& to_user,
               const std::string& to_host) {
    AccountOne(MessageAddresses{from_user, from_host, to_user, to_host});
  }
};

TEST_F(AccountingTest, ClassifiesByTheLogHost) {
  struct Case {
    const char* from_host;
    const char* to_host;
    const char* totals;  // ALL RECEIVED SENT INTERNAL HVIA ...
  } cases[] = {
      {"HUB1", "HUB2", "1 0 1 0 0 0 0 0 0 0"}, {"HUB2", "HUB1", "1 1 0 0 0 0 0 0 0 0"},
      {"HUB1", "HUB1", "1 0 0 1 0 0 0 0 0 0"}, {"HUB2", "HUB3", "1 0 0 0 1 0 0 0 0 0"},
      {"", "", "1 0 0 0 1 0 0 0 0 0"},
  };
  for (const Case& c : cases) {
    run_.msg = MsgTotals{};
    Account("ANN", c.from_host, "BOB", c.to_host);
    EXPECT_EQ(Totals(run_.msg), c.totals) << c.from_host << " -> " << c.to_host;
  }
}

TEST_F(AccountingTest, RouteKeysGiveTheHubsOwnUsersALeadingBlank) {
  EXPECT_EQ(RouteKey("HUB1", "ANN", "HUB1"), " HUB1@ANN");
  EXPECT_EQ(RouteKey("HUB2", "ANN", "HUB1"), "HUB2@ANN");
  EXPECT_EQ(RouteKey("HUBNAME8", "USERNAM8", "HUBNAME8").size(), 18u);
  Account("ANN", "HUB1", "BOB", "HUB2");
  Account("ANN", "HUB1", "BOB", "HUB2");
  EXPECT_EQ(RouteRows(), (std::vector<std::string>{
                             " HUB1@ANN         |ANN     |2     |      |        2",
                             "HUB2@BOB          |BOB     |      |2     |        2",
                         }));
}

TEST_F(AccountingTest, SameSenderAndRecipientCountsOneRecordTwice) {
  Account("ANN", "HUB1", "ANN", "HUB1");
  EXPECT_EQ(RouteRows(), (std::vector<std::string>{" HUB1@ANN         |ANN     |1     |1     |        2"}));
}

TEST_F(AccountingTest, NoAddressHostEqualsAnUnusualLogHost) {
  // SplitAddress gives upper-case, trimmed, 8-character hosts, also where it copies
  // the log host, so none of these log hosts is ever the sender's or recipient's.
  for (const char* log_host : {"hub1", "HUB1 ", " HUB1", "HUBNUMBER1"}) {
    run_.rd.LogHostName = log_host;
    run_.msg = MsgTotals{};
    MessageAddresses m;
    SplitAddress("Message from", "Message from ann.dept", log_host, m.SenderUser, m.SenderHost);
    SplitAddress(" ->", "   -> bob:", log_host, m.RecipientUser, m.RecipientHost);
    AccountOne(m);
    EXPECT_EQ(Totals(run_.msg), "1 0 0 0 1 0 0 0 0 0") << log_host;
  }
  for (const std::string& row : RouteRows()) EXPECT_NE(row[0], ' ') << row;
}

TEST_F(AccountingTest, CountsOnlyInExistingHubsRecords) {
  AddHub("HUB1");
  AddHub("HUB2");
  Account("ANN", "HUB1", "BOB", "HUB2");
  Account("CAL", "HUB3", "DON", "HUB4");  // neither host has a record
  Account("EVE", "HUB2", "FAY", "HUB1");
  Account("GUS", "HUB1", "HAL", "HUB9");
  EXPECT_EQ(HubsRows(), (std::vector<std::string>{"HUB1 2/1", "HUB2 1/1"}));
}

TEST_F(AccountingTest, RememberedRowsCountWhereLookupsWould) {
  // One memory for the whole sequence: keys seen again (also as the other side, and
  // a message to oneself), a host without a HUBS record met twice, and new keys
  // after the memory holds rows, each added once and counted in its own record.
  AddHub("HUB1");
  AddHub("HUB2");
  MessageAccounting accounting = Accounting();
  const MessageAddresses messages[] = {
      {"ANN", "HUB1", "BOB", "HUB2"}, {"BOB", "HUB2", "ANN", "HUB1"}, {"ANN", "HUB1", "ANN", "HUB1"},
      {"CAL", "HUB3", "BOB", "HUB2"}, {"DON", "HUB3", "ANN", "HUB1"}, {"ANN", "HUB1", "EVE", "HUB2"},
  };
  for (const MessageAddresses& m : messages) AccountMessage(accounting, m);
  TakeInHubCounts(accounting);
  EXPECT_TRUE(kit_errors_.seen.empty());
  EXPECT_EQ(RouteRows(), (std::vector<std::string>{
                             " HUB1@ANN         |ANN     |3     |3     |        6",
                             "HUB2@BOB          |BOB     |1     |2     |        3",
                             "HUB2@EVE          |EVE     |      |1     |        1",
                             "HUB3@CAL          |CAL     |1     |      |        1",
                             "HUB3@DON          |DON     |1     |      |        1",
                         }));
  EXPECT_EQ(HubsRows(), (std::vector<std::string>{"HUB1 3/3", "HUB2 1/3"}));
  EXPECT_EQ(accounting.route_rows.size(), 5u);
  EXPECT_EQ(accounting.hub_rows.size(), 3u);
  ASSERT_NE(accounting.hub_rows.Find("HUB3"), nullptr);
  EXPECT_EQ(*accounting.hub_rows.Find("HUB3"), 0);
}

TEST_F(AccountingTest, ARememberedRowThatCannotBeReadIsLookedUpAgain) {
  // Rows that do not exist stand in for rows that cannot be read: each read is
  // reported, and the message is counted in the records a lookup finds.
  AddHub("HUB2");
  MessageAccounting accounting = Accounting();
  AccountMessage(accounting, MessageAddresses{"ANN", "HUB1", "BOB", "HUB2"});
  accounting.route_rows.Set(" HUB1@ANN", 99);
  accounting.hub_rows.Set("HUB2", 98);
  AccountMessage(accounting, MessageAddresses{"ANN", "HUB1", "BOB", "HUB2"});
  TakeInHubCounts(accounting);
  EXPECT_EQ(kit_errors_.Numbers(), (std::vector<int>{100, 100}));
  kit_errors_.Clear();
  EXPECT_EQ(RouteRows(), (std::vector<std::string>{
                             " HUB1@ANN         |ANN     |2     |      |        2",
                             "HUB2@BOB          |BOB     |      |2     |        2",
                         }));
  EXPECT_EQ(HubsRows(), (std::vector<std::string>{"HUB2 /2"}));
  EXPECT_EQ(*accounting.route_rows.Find(" HUB1@ANN"), 1);
  EXPECT_EQ(*accounting.hub_rows.Find("HUB2"), 1);
}

TEST_F(AccountingTest, FieldsNamedOnceReportAMissingFieldOnEveryUse) {
  // A kept HUBS table without MSG_REC: the fields are resolved once for the run,
  // and every message to such a host still reports the field by name, read and
  // write, while MSG_SENT counts as usual.
  CloseRun();
  ASSERT_TRUE(kit::CreateTable("HUBS", {{"HOST", 'C', 10, 0}, {"SERIAL_NO", 'C', 12, 0}, {"MSG_SENT", 'N', 6, 0}},
                               kit_errors_));
  run_.opt.AppendMode = true;
  OpenRun();
  OpenLogTablesOnly();
  AddHub("HUB1");
  AddHub("HUB2");
  MessageAccounting accounting = Accounting();
  for (int i = 0; i < 2; ++i) AccountMessage(accounting, MessageAddresses{"ANN", "HUB2", "BOB", "HUB1"});
  TakeInHubCounts(accounting);
  using Seen = std::vector<std::pair<int, std::string>>;
  EXPECT_EQ(kit_errors_.seen, (Seen{{602, "MSG_REC"}, {604, "MSG_REC"}, {602, "MSG_REC"}, {604, "MSG_REC"}}));
  kit_errors_.Clear();
  tables_->HUBS.Find("HUB2");
  EXPECT_EQ(TrimRight(tables_->HUBS.FieldGet("MSG_SENT")), "2");
  EXPECT_EQ(RouteRows(), (std::vector<std::string>{
                             " HUB1@BOB         |BOB     |      |2     |        2",
                             "HUB2@ANN          |ANN     |2     |      |        2",
                         }));
}

TEST_F(AccountingTest, RouteAndHubsCountsGoOnPast65535) {
  AddHub("HUB2");
  kit::Table& hubs = tables_->HUBS;
  hubs.GetRec(kit::Move::Top);
  hubs.FieldPut("MSG_SENT", "65535");
  hubs.PutRec(hubs.RecNo());
  kit::Table& route = tables_->ROUTE;
  route.Blank();
  route.FieldPut("USER", "ANN");
  route.FieldPut("WORKGROUP", "HUB2@ANN");
  route.FieldPut("SENT", "65535");
  route.FieldPut("TOTALMSG", "    65535");
  route.Append();
  Account("ANN", "HUB2", "BOB", "HUB3");
  EXPECT_EQ(RouteRows()[0], "HUB2@ANN          |ANN     |65536 |      |    65536");
  EXPECT_EQ(HubsRows(), (std::vector<std::string>{"HUB2 65536/"}));
}

// The counts wait until the pass takes them in, and then leave the records as
// counting each message in them would: a count past the field's width widens it.
TEST_F(AccountingTest, HubCountsAreTakenInAtOnceAsEachMessageWouldCount) {
  AddHub("HUB1");
  AddHub("HUB2");
  kit::Table& hubs = tables_->HUBS;
  hubs.Find("HUB2");
  hubs.FieldPut("MSG_SENT", "999999");
  hubs.PutRec(hubs.RecNo());
  MessageAccounting accounting = Accounting();
  for (int i = 0; i < 3; ++i) AccountMessage(accounting, MessageAddresses{"ANN", "HUB2", "BOB", "HUB1"});
  AccountMessage(accounting, MessageAddresses{"ANN", "HUB1", "BOB", "HUB3"});
  EXPECT_EQ(HubsRows(), (std::vector<std::string>{"HUB1 /", "HUB2 999999/"}));  // not yet
  TakeInHubCounts(accounting);
  EXPECT_EQ(HubsRows(), (std::vector<std::string>{"HUB1 1/3", "HUB2 1000002/"}));
  hubs.GetRec(kit::Move::Top);
  EXPECT_EQ(hubs.FieldGet("MSG_SENT"), "1      ");  // the field is 7 wide for every record
  // Taken in, they are gone: counting goes on from the records.
  AccountMessage(accounting, MessageAddresses{"ANN", "HUB2", "BOB", "HUB2"});
  TakeInHubCounts(accounting);
  EXPECT_EQ(HubsRows(), (std::vector<std::string>{"HUB1 1/3", "HUB2 1000003/1"}));
  EXPECT_TRUE(kit_errors_.seen.empty());
}

// ROUTE counted on its own thread ends as counting in turn leaves it: the same
// records in the same order, and the same order of RTOTAL among equal totals
// (which follows the order of the changes), over several batches of messages.
TEST_F(AccountingTest, RouteCountedOnItsOwnThreadEndsAsCountedInTurn) {
  std::vector<MessageAddresses> messages;
  uint32_t seed = 12345;
  auto next = [&seed](uint32_t n) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) % n;
  };
  const char* hosts[] = {"HUB1", "HUB2", "HUB3", "DOCKS", "WEST"};
  for (int i = 0; i < 5000; ++i)
    messages.push_back({"U" + std::to_string(next(40)), hosts[next(5)], "V" + std::to_string(next(60)), hosts[next(5)]});
  auto state = [this] {
    std::vector<std::string> rows;
    kit::Table& t = tables_->ROUTE;
    for (int order : {0, 2}) {
      t.SetOrder(order);
      for (t.GetRec(kit::Move::Top); !t.Eof(); t.GetRec(kit::Move::Next))
        rows.push_back(std::to_string(t.RecNo()) + ":" + t.FieldGet("WORKGROUP") + "|" + t.FieldGet("SENT") + "|" +
                       t.FieldGet("RECEIVED") + "|" + t.FieldGet("TOTALMSG"));
    }
    rows.push_back(t.VerifyIndexes());
    return rows;
  };
  std::vector<std::string> in_turn, threaded;
  for (bool on_thread : {false, true}) {
    CloseRun();
    OpenRun();
    OpenLogTablesOnly();
    MessageAccounting accounting = Accounting();
    if (on_thread) {
      StartRouteCounting(accounting, kit_errors_);
      ASSERT_NE(accounting.route_thread, nullptr);
    }
    for (const MessageAddresses& m : messages) AccountMessage(accounting, m);
    FinishRouteCounting(accounting);
    (on_thread ? threaded : in_turn) = state();
  }
  EXPECT_GT(in_turn.size(), 400u);
  EXPECT_EQ(threaded, in_turn);
  EXPECT_TRUE(kit_errors_.seen.empty());
}

// A failure the thread meets is reported on the caller's thread, by the time the
// counting is finished.
TEST_F(AccountingTest, AFailureOfRouteOnItsThreadIsReportedOnTheCallersThread) {
  MessageAccounting accounting = Accounting();
  AccountMessage(accounting, MessageAddresses{"ANN", "HUB1", "BOB", "HUB2"});
  accounting.route_rows.Set(" HUB1@ANN", 99);  // a row that cannot be read
  StartRouteCounting(accounting, kit_errors_);
  AccountMessage(accounting, MessageAddresses{"ANN", "HUB1", "BOB", "HUB2"});
  FinishRouteCounting(accounting);
  EXPECT_EQ(kit_errors_.Numbers(), (std::vector<int>{100}));
  kit_errors_.Clear();
  EXPECT_EQ(RouteRows(), (std::vector<std::string>{
                             " HUB1@ANN         |ANN     |2     |      |        2",
                             "HUB2@BOB          |BOB     |      |2     |        2",
                         }));
}

TEST_F(AccountingTest, TotalPast999999999WidensTotalMsgInNumericOrder) {
  kit::Table& route = tables_->ROUTE;
  for (const auto& [user, total] : std::map<std::string, std::string>{{"ANN", "999999999"}, {"BOB", "       12"}}) {
    route.Blank();
    route.FieldPut("USER", user);
    route.FieldPut("WORKGROUP", "HUB2@" + user);
    route.FieldPut("SENT", "1");
    route.FieldPut("TOTALMSG", total);
    route.Append();
  }
  Account("ANN", "HUB2", "ZED", "HUB3");  // the tenth digit: TOTALMSG becomes 10 wide
  Account("BOB", "HUB2", "ZED", "HUB3");
  Account("CAL", "HUB2", "ZED", "HUB3");  // a new row
  // In RTOTAL's order (text order is numeric order), every total right-aligned in 10.
  std::vector<std::string> by_total;
  route.SetOrder(2);
  for (route.GetRec(kit::Move::Top); !route.Eof(); route.GetRec(kit::Move::Next))
    by_total.push_back(TrimRight(route.FieldGet("USER")) + "|" + route.FieldGet("TOTALMSG"));
  EXPECT_EQ(by_total, (std::vector<std::string>{"CAL|         1", "ZED|         3", "BOB|        13",
                                                "ANN|1000000000"}));
  EXPECT_EQ(route.VerifyIndexes(), "");
}

TEST_F(AccountingTest, RouteCountsReadWhatTheStoredTextsHold) {
  // A stored count reads as a 16-bit number without its trailing blanks; what does
  // not read counts as 0. TOTALMSG comes back right-aligned in 9.
  struct Case {
    const char* sent;
    const char* total;
    const char* row;  // WORKGROUP|USER|SENT|RECEIVED|TOTALMSG after one more message sent
  } cases[] = {
      {"7", "        7", "HUB2@ANN          |ANN     |8     |      |        8"},
      {"  12", "12", "HUB2@ANN          |ANN     |13    |      |       13"},
      {"+4", "    +4", "HUB2@ANN          |ANN     |5     |      |        5"},
      {"x1", "abc", "HUB2@ANN          |ANN     |1     |      |        1"},
      {"-1", "", "HUB2@ANN          |ANN     |1     |      |        1"},
      {"1 2", "  65534", "HUB2@ANN          |ANN     |1     |      |    65535"},
  };
  kit::Table& route = tables_->ROUTE;
  for (const Case& c : cases) {
    route.Blank();
    route.FieldPut("USER", "ANN");
    route.FieldPut("WORKGROUP", "HUB2@ANN");
    route.FieldPut("SENT", c.sent);
    route.FieldPut("TOTALMSG", c.total);
    route.Append();
    Account("ANN", "HUB2", "BOB", "HUB3");
    EXPECT_EQ(RouteRows()[0], c.row) << c.sent << "/" << c.total;
    // The next case starts from a table without this user.
    route.SetOrder(1);
    ASSERT_TRUE(route.Find("HUB2@ANN"));
    route.FieldPut("WORKGROUP", "ZZ@GONE" + std::to_string(route.RecNo()));
    route.PutRec(route.RecNo());
  }
}

TEST_F(AccountingTest, LongAddressesCountUnderTheirCutKey) {
  // Addresses longer than SplitAddress makes them: the key is cut to WORKGROUP's
  // width both when the record is added and when it is looked up.
  const std::string user(20, 'U'), host(20, 'H');
  Account(user, host, "BOB", "HUB2");
  Account(user, host, "BOB", "HUB2");
  std::vector<std::string> rows = RouteRows();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0], std::string(18, 'H') + "|UUUUUUUU|2     |      |        2");
}

TEST_F(AccountingTest, DeliveryErrorsWriteThreeLineEntries) {
  run_.rd.PeriodEndDate = "05-Jan-95";
  run_.rd.PeriodEndTime = "14:30";
  MessageAddresses m{"ANN", "HUB1", "BOB", "HUB2"};
  MessageAccounting accounting = Accounting();
  CheckDeliveryErrors(accounting, m, "   -> bob@hub2 fine");
  EXPECT_FALSE(run_.rd.ErrorsLogged);
  CheckDeliveryErrors(accounting, m, "   -> bob@hub2 Unreachable host, No rights");
  CheckDeliveryErrors(accounting, m, "   -> bob@hub2 Unknown user");
  EXPECT_TRUE(run_.rd.ErrorsLogged);
  const std::string rule(58, '\xC4');
  const std::string entry = "ANN@HUB1 to BOB@HUB2 on 05-Jan-95 at 14:30\r\n" + rule + "\r\n";
  EXPECT_EQ(ErrorLogText(), "NO RIGHTS TO DELIVER MESSAGE: \r\n" + entry + "UNREACHABLE HOST IN MESSAGE: \r\n" + entry +
                                "UNKNOWN USER IN (UNDELIVERABLE) MESSAGE: \r\n" + entry);
  EXPECT_EQ(Totals(run_.msg), "0 0 0 0 0 0 0 1 1 1");
}

TEST_F(AccountingTest, SizeLinesCountWhatReads) {
  struct Case {
    const char* size;
    const char* count;
    int64_t bytes, attach;
  } cases[] = {
      {"1000", "0", 1000, 0},  {"1000", "2", 1000, 2},
      {"1000", "-3", 1000, 0}, {"1000", "x", 1000, 0},  // a readable size counts although the count does not read
      {"x", "2", 0, 2},        {"", "", 0, 0},
      {" 77", " 1", 77, 1},    {"12 ", "1", 0, 1},  // a trailing blank makes the size unreadable
  };
  for (const Case& c : cases) {
    run_.msg = MsgTotals{};
    CountMessageSize(run_.msg, c.size, c.count);
    EXPECT_EQ(run_.msg.BYTES_REC, c.bytes) << c.size << "/" << c.count;
    EXPECT_EQ(run_.msg.ATTACH, c.attach) << c.size << "/" << c.count;
  }
  run_.msg.BYTES_REC = 2147483647;  // 64 bits: no wrap past 32
  CountMessageSize(run_.msg, "1", "0");
  EXPECT_EQ(run_.msg.BYTES_REC, 2147483648LL);
}

TEST_F(AccountingTest, MsgTotAlwaysHoldsOneRecord) {
  ASSERT_TRUE(msgtot_new_);
  run_.msg = MsgTotals{5, 1, 2, 1, 1, 123456789, 7, 3, 2, 1};
  SaveTotals();
  kit::Table& msgtot = tables_->MSGTOT;
  EXPECT_EQ(msgtot.RecordCount(), 1);
  EXPECT_EQ(msgtot.FieldGet("ALL"), "        5");
  EXPECT_EQ(msgtot.FieldGet("BYTES_REC"), "123456789");
  CloseRun();

  // A consolidating run keeps the record and starts from its totals.
  run_.opt.AppendMode = true;
  OpenRun();
  OpenLogTablesOnly();
  ASSERT_FALSE(msgtot_new_);
  LoadTotals();
  EXPECT_EQ(Totals(run_.msg), "5 1 2 1 1 123456789 7 3 2 1");
  run_.msg.ALL += 10;
  run_.msg.BYTES_REC += 9876543210;  // ten digits: its field is widened, not cut
  SaveTotals();
  EXPECT_EQ(tables_->MSGTOT.RecordCount(), 1);
  EXPECT_EQ(tables_->MSGTOT.FieldGet("ALL"), "       15");
  EXPECT_EQ(tables_->MSGTOT.FieldGet("BYTES_REC"), "9999999999");
  EXPECT_EQ(tables_->MSGTOT.FieldGet("ATTACH"), "        7");
  CloseRun();

  // The next consolidating run reads the widened table and stores the totals whole,
  // right-aligned in the field's new width.
  OpenRun();
  OpenLogTablesOnly();
  LoadTotals();
  EXPECT_EQ(Totals(run_.msg), "15 1 2 1 1 9999999999 7 3 2 1");
  run_.msg.BYTES_REC = 10000000000;
  run_.msg.ATTACH = 123456789012;
  SaveTotals();
  EXPECT_EQ(tables_->MSGTOT.FieldGet("BYTES_REC"), "10000000000");
  EXPECT_EQ(tables_->MSGTOT.FieldGet("ATTACH"), "123456789012");
  EXPECT_EQ(tables_->MSGTOT.FieldGet("UNREACH"), "        3");
}

TEST_F(AccountingTest, UnreadableMsgTotFieldsLoadAsZero) {
  kit::Table& msgtot = tables_->MSGTOT;
  msgtot.Blank();
  msgtot.FieldPut("ALL", "12");
  msgtot.FieldPut("SENT", "x1");
  msgtot.FieldPut("HVIA", "   -4");
  msgtot.Append();
  msgtot_new_ = false;
  LoadTotals();
  EXPECT_EQ(Totals(run_.msg), "12 0 0 0 -4 0 0 0 0 0");
}

TEST_F(AccountingTest, KeptMsgTotWithoutARecordGetsOne) {
  // A run that ended at the log header leaves MSGTOT.DBF without a record; a
  // consolidating run starts from zero and writes the single record.
  CloseRun();
  run_.opt.AppendMode = true;
  OpenRun();
  OpenLogTablesOnly();
  ASSERT_EQ(tables_->MSGTOT.RecordCount(), 0);
  LoadTotals();
  EXPECT_EQ(Totals(run_.msg), "0 0 0 0 0 0 0 0 0 0");
  Account("ANN", "HUB1", "BOB", "HUB2");
  SaveTotals();
  kit::Table& msgtot = tables_->MSGTOT;
  EXPECT_EQ(msgtot.RecordCount(), 1);
  msgtot.GetRec(kit::Move::Top);
  EXPECT_EQ(msgtot.FieldGet("ALL"), "        1");
  EXPECT_EQ(msgtot.FieldGet("SENT"), "        1");
}

}  // namespace
}  // namespace veskor::testing
