// The log phase counting traffic per day and hour: every message counted under the
// date line in force (a line whose day does not read keeps the one before), the
// bytes of the size lines as BYTES_REC counts them, nothing outside the window.
#include "base/day_traffic.h"
#include "msglog/log_reader.h"
#include "msglog/msglog_test_support.h"

namespace veskor::testing {
namespace {

const std::string kHeader = "*  Start: 02-Jan-95 08:00:00\n[Host \"HUB1\"]\n";

class LogTrafficTest : public LogRunTest {
 protected:
  void ReadLogCounting(const std::string& text) {
    std::string bytes;
    for (char c : text) {
      if (c == '\n') bytes += '\r';
      bytes += c;
    }
    WriteFile(run_.opt.LogFileName, bytes);
    ReadLogFile(run_.opt, *tables_, run_.out, run_.rd, run_.msg, &traffic_);
  }
  DayTraffic traffic_;
};

TEST_F(LogTrafficTest, MessagesAndBytesUnderTheDateLineInForce) {
  ReadLogCounting(kHeader +
                  "* 31-Dec-94 23:00:00\n"  // outside the window: not counted
                  "Mail from host HUB2 (S1)\n"
                  "  Message from a@hub2\n"
                  "    to   b@hub1\n"
                  "* 03-Jan-95 09:15:00\n"
                  "Mail from host HUB2 (S2)\n"
                  "  Message from a@hub2\n"
                  "    to   b@hub1\n"
                  "* xx-Jan-95 11:00:00\n"  // a day that does not read: 03-Jan 09:15 stays in force
                  "Routing messages:\n"
                  "  Routing msg from b@hub1\n"
                  "    -> c@hub2\n"
                  "    -> d@hub3\n"
                  "* 03-Jan-95 14:00:00\n"
                  "Mail from host HUB2 (S3)\n"
                  "  Message from e@hub2\n"
                  "    to   f@hub1\n"
                  "* 04-Jan-95 23:59:00  Mail from host HUB2 queue 1\n"
                  "  Message 1 Size 1200 bytes, 0 Attachments\n"
                  "  Message 2 Size 34 bytes, 1 Attachments\n"
                  "  Message 3 Size many bytes, 1 Attachments\n");
  const int32_t day = JulianDay(1, 3, 95);
  std::map<DayTraffic::Slot, TrafficCounts> want = {
      {{day, 9}, {0, 0, 0, 3, 0}},
      {{day, 14}, {0, 0, 0, 1, 0}},
      {{day + 1, 23}, {0, 0, 0, 0, 1234}},
  };
  EXPECT_EQ(traffic_.slots(), want);
  EXPECT_EQ(traffic_.Total().messages, run_.msg.ALL);
  EXPECT_EQ(traffic_.Total().bytes, run_.msg.BYTES_REC);
}

}  // namespace
}  // namespace veskor::testing
