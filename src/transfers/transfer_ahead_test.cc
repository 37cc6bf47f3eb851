// Tests of the transfer pass run ahead of its turn: what it does reaches the console in
// its turn, it stops where the log's final count of messages says, it ends the run as
// the pass in its turn would, and a run that ends first stops it.
#include "transfers/transfer_ahead.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/run_end.h"
#include "transfers/transfer_test_support.h"

namespace veskor {
namespace {

using transfer_test::TransferRunTest;
using Rows = std::vector<std::string>;

const char kHeader[] = "0,HUB.T00,HUB,1234,2,04/01/93,480\r\n";
// Five transfers, of which the first three are counted when the log has two messages.
const char kFiveTransfers[] =
    "3,A,x,1,I,10,0,0\r\n3,A,x,1,I,10,0,0\r\n3,B,x,1,I,10,0,0\r\n"
    "3,Z,x,1,I,10,0,0\r\n3,A,x,1,I,10,0,0\r\n";

class TransferAheadTest : public TransferRunTest {
 protected:
  void SetUp() override {
    TransferRunTest::SetUp();
    AddSessions({{"N1", "A", "05/01/93"}, {"N2", "B", "05/01/93"}});
  }
};

TEST_F(TransferAheadTest, ThePassReachesTheConsoleInItsTurnAndStopsAtTheFinalCount) {
  // The count the log pass raises on the way stays below what the pass needs: the
  // pass waits, and the final count decides, as it does for a pass in its turn.
  for (const int64_t all : {2, 1000}) {
    SCOPED_TRACE(all);
    MakeTables();
    OpenCallTables(*tables_, false);
    AddSessions({{"N1", "A", "05/01/93"}, {"N2", "B", "05/01/93"}});
    console_.ClearOutput();
    WriteFile("HUB.T00", std::string(kHeader) + kFiveTransfers);
    run_.rd.HubHostName = "OLD";
    {
      TransferPassAhead ahead(run_.opt, *tables_, run_.con, run_.rd);
      ahead.messages().Raise(1);
      run_.con.WriteLine("the message reports");
      EXPECT_EQ(Console(), "the message reports\n");  // nothing of the pass before its turn
      EXPECT_EQ(run_.rd.HubHostName, "OLD");
      run_.msg.ALL = all;
      ahead.Finish(run_.out, run_.rd, run_.msg);
    }
    EXPECT_EQ(run_.rd.HubHostName, "HUB");  // read from the transfer file's header
    const std::string& out = Console();
    EXPECT_EQ(out.rfind("the message reports\n", 0), 0u);
    EXPECT_NE(out.find("Transfer Record Log File [HUB.T00]"), std::string::npos);
    EXPECT_NE(out.find("Working on N1"), std::string::npos);
    EXPECT_EQ(TransRows(), (Rows{"N1 2/2//20/0/2//", "N2 1/1//10/0/1//"}));
    if (all == 2) {
      // The fourth transfer would be the third counted: no further line is read.
      EXPECT_NE(out.find("OUT OF RANGE\n"), std::string::npos);
      EXPECT_EQ(out.find("Skipping"), std::string::npos);
    } else {
      EXPECT_EQ(out.find("OUT OF RANGE"), std::string::npos);
      EXPECT_NE(out.find("Skipping Z\n"), std::string::npos);
      EXPECT_NE(out.find("Skipping A\n"), std::string::npos);
    }
  }
}

TEST_F(TransferAheadTest, AMissingTransferFileEndsTheRunInItsTurn) {
  TransferPassAhead ahead(run_.opt, *tables_, run_.con, run_.rd);
  run_.con.WriteLine("the message reports");
  try {
    ahead.Finish(run_.out, run_.rd, run_.msg);
    FAIL() << "the run went on without its transfer file";
  } catch (const RunEnd& end) {
    ASSERT_FALSE(end.lines.empty());
    EXPECT_EQ(end.lines[0], "ERROR: file HUB.T00 not found ... aborting.");
  }
  EXPECT_EQ(Console(), "the message reports\n");
}

TEST_F(TransferAheadTest, ARunThatEndsFirstStopsThePassWaitingForMessages) {
  WriteFile("HUB.T00", std::string(kHeader) + kFiveTransfers);
  {
    // No message counted and no final count: the pass waits from its first transfer
    // on, until the run, ending, asks it to stop.
    TransferPassAhead ahead(run_.opt, *tables_, run_.con, run_.rd);
  }
  EXPECT_EQ(Console(), "");
  EXPECT_EQ(run_.rd.HubHostName, "HUB");  // the run's own, untouched
}

}  // namespace
}  // namespace veskor
