// The traffic per day and hour: the hours read from the two kinds of time, the sums
// by day (with the days between) and by hour, and sums that must not wrap.
#include "base/day_traffic.h"

#include <gtest/gtest.h>

#include "base/day_numbers.h"

namespace veskor {
namespace {

TEST(DayTraffic, HoursOfCallAndLogTimes) {
  const struct {
    const char* text;
    int hour;
  } minutes[] = {{"0", 0},        {"59", 0},     {"60", 1},        {"1439", 23}, {"1440", kNoHour},
                 {"-1", kNoHour}, {"", kNoHour}, {"12a", kNoHour}, {"  75", 1},  {"75 ", kNoHour}};
  for (const auto& c : minutes) EXPECT_EQ(HourOfMinutes(c.text), c.hour) << "minutes \"" << c.text << "\"";
  const struct {
    const char* text;
    int hour;
  } clocks[] = {{"00:00", 0},       {"09:59", 9},  {"23:59", 23},      {"24:00", kNoHour}, {"7:30", kNoHour},
                {" 7:30", kNoHour}, {"", kNoHour}, {"ab:cd", kNoHour}, {"12", kNoHour},    {"12:", 12}};
  for (const auto& c : clocks) EXPECT_EQ(HourOfClock(c.text), c.hour) << "clock \"" << c.text << "\"";
}

TEST(DayTraffic, SumsByDayWithTheDaysBetweenAndByHour) {
  const int32_t monday = JulianDay(1, 4, 93);
  DayTraffic t;
  t.AddCall(monday, 0, false, 30);
  t.AddCall(monday, 0, true, 0);
  t.AddCall(monday + 3, 23, false, 12);
  t.AddMessage(monday, 5);
  t.AddMessage(monday + 3, kNoHour);
  t.AddBytes(monday + 3, 5, 1000);
  t.AddCall(monday, 0, false, 8);  // back to a slot counted before

  const auto days = t.Days();
  ASSERT_EQ(days.size(), 4u);  // the two days between come with zero counts
  EXPECT_EQ(days[0].first, monday);
  EXPECT_EQ(days[0].second, (TrafficCounts{3, 1, 38, 1, 0}));
  EXPECT_EQ(days[1].first, monday + 1);
  EXPECT_TRUE(days[1].second.Empty());
  EXPECT_TRUE(days[2].second.Empty());
  EXPECT_EQ(days[3].second, (TrafficCounts{1, 0, 12, 1, 1000}));
  EXPECT_EQ(t.Days(3).size(), 4u);
  EXPECT_EQ(t.Days(2).size(), 2u);  // farther apart than asked for: only the days counted

  const auto hours = t.Hours();
  EXPECT_EQ(hours[0], (TrafficCounts{3, 1, 38, 0, 0}));
  EXPECT_EQ(hours[5], (TrafficCounts{0, 0, 0, 1, 1000}));
  EXPECT_EQ(hours[23], (TrafficCounts{1, 0, 12, 0, 0}));
  EXPECT_EQ(t.NoHour(), (TrafficCounts{0, 0, 0, 1, 0}));
  EXPECT_EQ(t.Total(), (TrafficCounts{4, 1, 50, 2, 1000}));
  EXPECT_TRUE(DayTraffic{}.Days().empty());
  EXPECT_TRUE(DayTraffic{}.Total().Empty());
}

TEST(DayTraffic, SumsStopAtTheirLimits) {
  DayTraffic t;
  t.AddBytes(1, 1, INT64_MAX);
  t.AddBytes(1, 1, 5);
  t.AddBytes(2, 1, INT64_MIN);
  t.AddBytes(2, 1, -5);
  EXPECT_EQ(t.slots().at({1, 1}).bytes, INT64_MAX);
  EXPECT_EQ(t.slots().at({2, 1}).bytes, INT64_MIN);
  TrafficCounts sum;
  sum.Add(t.slots().at({1, 1}));
  sum.Add(TrafficCounts{0, 0, 0, 0, 1});
  EXPECT_EQ(sum.bytes, INT64_MAX);
}

TEST(DayTraffic, CopiesCountApart) {
  DayTraffic original;
  original.AddMessage(7, 7);
  DayTraffic copy(original);
  original.AddMessage(7, 7);  // the slot the original counted last
  copy.AddMessage(7, 7);
  copy.AddMessage(7, 7);
  EXPECT_EQ(original.slots().at({7, 7}).messages, 2);
  EXPECT_EQ(copy.slots().at({7, 7}).messages, 3);
  DayTraffic assigned;
  assigned.AddMessage(8, 8);
  assigned = original;
  EXPECT_EQ(assigned.slots().count({8, 8}), 0u);
  assigned.AddMessage(8, 8);  // the slot it counted last before, gone with the assignment
  assigned.AddMessage(7, 7);
  EXPECT_EQ(assigned.slots().at({8, 8}).messages, 1);
  EXPECT_EQ(assigned.slots().at({7, 7}).messages, 3);
  EXPECT_EQ(original.slots().at({7, 7}).messages, 2);

  DayTraffic both = original;
  both.Add(copy);
  EXPECT_EQ(both.slots().at({7, 7}).messages, 5);
}

}  // namespace
}  // namespace veskor
