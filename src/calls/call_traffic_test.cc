// The call phase counting traffic per day and hour: the calls of the report window
// by their date and start hour, the failed ones (result code 2 exactly) and the
// connect time of the valid ones, so that the sums agree with CALL.
#include "base/day_traffic.h"
#include "calls/call_reader.h"
#include "calls/call_test_support.h"

namespace veskor {
namespace {

using testing::Call;

class CallTrafficTest : public testing::CallRunTest {
 protected:
  void ReadCallsCounting(const std::string& body) {
    WriteFile("HUB.C00", testing::kCallHeader + body);
    ReadCallFile(run_.opt, *tables_, run_.out, run_.rd, &traffic_);
  }
  DayTraffic traffic_;
};

TEST_F(CallTrafficTest, CallsByDayAndStartHour) {
  SetReportWindow("04/01/93", "05/01/93");
  ReadCallsCounting(Call("03/01/93", "600", "O", "0001", "EARLY", "1", "100", "0", "0", "1", "2") +  // before
                    Call("04/01/93", "0", "O", "0002", "AAA", "1", "100", "10", "20", "1", "0") +
                    Call("04/01/93", "59", "A", "0003", "BBB", "1", "50", "0", "0", "1", "2") +
                    Call("04/01/93", "60", "O", "0004", "AAA", "1", "9000", "0", "0", "1", "2") +  // session error
                    Call("04/01/93", "1439", "O", "0005", "AAA", "1", "30", "0", "0", "1", "2 ") +
                    Call("05/01/93", "1440", "A", "0006", "BBB", "1", "40", "0", "0", "1", "255") +
                    Call("06/01/93", "10", "O", "0007", "LATE", "1", "100", "0", "0", "1", "2"));  // after: stops
  const int32_t day = JulianDay(1, 4, 93);
  std::map<DayTraffic::Slot, TrafficCounts> want = {
      {{day, 0}, {2, 1, 150, 0, 0}},           // 00:00 OK and 00:59 failed
      {{day, 1}, {1, 1, 0, 0, 0}},             // failed, and a session error: no time
      {{day, 23}, {1, 0, 30, 0, 0}},           // "2 " is no result code 2
      {{day + 1, kNoHour}, {1, 0, 40, 0, 0}},  // minute 1440 names no hour
  };
  EXPECT_EQ(traffic_.slots(), want);
  int64_t calls = 0, failed = 0, connect = 0;
  kit::Table& call = tables_->CALL;
  auto number = [&call](const char* field) {
    const std::string text = TrimRight(call.FieldGet(field));
    return text.empty() ? 0 : std::stoll(text);
  };
  for (call.GetRec(kit::Move::Top); !call.Eof(); call.GetRec(kit::Move::Next)) {
    calls += number("ORIGINATE") + number("ANSWER");
    failed += number("RES2");
    connect += number("TOT_DURAT");
  }
  EXPECT_EQ(traffic_.Total(), (TrafficCounts{calls, failed, connect, 0, 0}));
}

}  // namespace
}  // namespace veskor
