// Traffic per day and per hour of the day: the calls of the call record file (with
// the failed ones, result code 2, and their connect time) and the messages and
// received bytes of the MHS log, each counted under the day and the hour it is dated
// by. The readers add to it as they take a call or a message; the per-day table keeps
// it between runs; the reports to look at show it. Counts are 64-bit and never wrap
// (a sum stops at the largest or smallest value instead).
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string_view>
#include <utility>
#include <vector>

namespace veskor {

struct TrafficCounts {
  int64_t calls = 0;     // calls taken (inside the report window)
  int64_t failed = 0;    // of them with result code 2
  int64_t connect = 0;   // their total times in seconds (valid calls only, as CALL sums them)
  int64_t messages = 0;  // messages counted
  int64_t bytes = 0;     // bytes of the size lines

  void Add(const TrafficCounts& other);
  bool Empty() const { return calls == 0 && failed == 0 && connect == 0 && messages == 0 && bytes == 0; }
  bool operator==(const TrafficCounts&) const = default;
};

// The hour of a time that names none (an unreadable time, or one outside the day).
inline constexpr int kNoHour = -1;

// The hour of a call's start time, given in minutes after midnight ("0" to "1439");
// kNoHour for any other text.
int HourOfMinutes(std::string_view minutes);
// The hour of a log time "HH:MM" (0 to 23); kNoHour for any other text.
int HourOfClock(std::string_view clock);

class DayTraffic {
 public:
  using Slot = std::pair<int32_t, int>;  // day number, hour (kNoHour sorts first)

  DayTraffic() = default;
  DayTraffic(const DayTraffic& other) : slots_(other.slots_) {}
  DayTraffic& operator=(const DayTraffic& other) {
    slots_ = other.slots_;
    last_ = nullptr;
    return *this;
  }

  void AddCall(int32_t day, int hour, bool failed, int64_t connect);
  void AddMessage(int32_t day, int hour);
  void AddBytes(int32_t day, int hour, int64_t bytes);
  void Add(int32_t day, int hour, const TrafficCounts& counts);
  void Add(const DayTraffic& other);

  // Every day and hour counted, in order of day, then hour.
  const std::map<Slot, TrafficCounts>& slots() const { return slots_; }
  bool Empty() const { return slots_.empty(); }
  // The sums of each day, in day order: every day from the first to the last when
  // they lie at most `max_span` days apart (the days without traffic then with zero
  // counts), else only the days counted.
  std::vector<std::pair<int32_t, TrafficCounts>> Days(int32_t max_span = 93) const;
  // The sums of each hour of the day over all days (index 0 to 23), and of the
  // times without an hour.
  std::array<TrafficCounts, 24> Hours() const;
  TrafficCounts NoHour() const;
  TrafficCounts Total() const;

 private:
  TrafficCounts& At(int32_t day, int hour);

  std::map<Slot, TrafficCounts> slots_;
  // The slot counted last: calls and messages come in date order, so most go there.
  TrafficCounts* last_ = nullptr;
  Slot last_slot_{0, 0};
};

}  // namespace veskor
