// Traffic per day and hour.
#include "base/day_traffic.h"

#include "base/text_ops.h"

namespace veskor {

namespace {

// A 64-bit sum that stops at the largest or smallest value instead of wrapping.
void AddTo(int64_t& sum, int64_t amount) {
  // The builtin stores the wrapped result in `sum` even when it overflows, so the limit has to
  // overwrite it. A sum only overflows when both parts have the same sign, so the sign of `amount`
  // tells which limit was passed: INT64_MAX plus 5 stays INT64_MAX.
  if (__builtin_add_overflow(sum, amount, &sum)) sum = amount < 0 ? INT64_MIN : INT64_MAX;
}

}  // namespace

void TrafficCounts::Add(const TrafficCounts& other) {
  AddTo(calls, other.calls);
  AddTo(failed, other.failed);
  AddTo(connect, other.connect);
  AddTo(messages, other.messages);
  AddTo(bytes, other.bytes);
}

int HourOfMinutes(std::string_view minutes) {
  int64_t value;
  // The bounds keep the quotient within 0 to 23: "75" gives 1, "1439" gives 23, and "1440" is
  // refused.
  if (!ParseInteger(minutes, 0, 24 * 60 - 1, value)) return kNoHour;
  return static_cast<int>(value / 60);
}

int HourOfClock(std::string_view clock) {
  // Only the first three characters count, so "12:" reads as 12, while "7:30" fails because its
  // third character is no colon.
  if (clock.size() < 3 || clock[2] != ':') return kNoHour;
  const char tens = clock[0], ones = clock[1];
  if (tens < '0' || tens > '9' || ones < '0' || ones > '9') return kNoHour;
  const int hour = (tens - '0') * 10 + (ones - '0');
  return hour < 24 ? hour : kNoHour;
}

TrafficCounts& DayTraffic::At(int32_t day, int hour) {
  const Slot slot{day, hour};
  // The null test is needed because `last_slot_` starts as {0, 0}, which a caller may really ask
  // for.
  if (last_ == nullptr || last_slot_ != slot) {
    last_ = &slots_[slot];  // map nodes stay where they are while others are added
    last_slot_ = slot;
  }
  return *last_;
}

void DayTraffic::AddCall(int32_t day, int hour, bool failed, int64_t connect) {
  TrafficCounts& counts = At(day, hour);
  AddTo(counts.calls, 1);
  if (failed) AddTo(counts.failed, 1);
  AddTo(counts.connect, connect);
}

void DayTraffic::AddMessage(int32_t day, int hour) { AddTo(At(day, hour).messages, 1); }

void DayTraffic::AddBytes(int32_t day, int hour, int64_t bytes) { AddTo(At(day, hour).bytes, bytes); }

void DayTraffic::Add(int32_t day, int hour, const TrafficCounts& counts) { At(day, hour).Add(counts); }

void DayTraffic::Add(const DayTraffic& other) {
  for (const auto& [slot, counts] : other.slots_) Add(slot.first, slot.second, counts);
}

std::vector<std::pair<int32_t, TrafficCounts>> DayTraffic::Days(int32_t max_span) const {
  std::vector<std::pair<int32_t, TrafficCounts>> days;
  for (const auto& [slot, counts] : slots_) {
    // The map is ordered by day before hour, so the slots of one day are neighbours and a look at
    // the last entry is enough.
    if (days.empty() || days.back().first != slot.first) days.emplace_back(slot.first, TrafficCounts{});
    days.back().second.Add(counts);
  }
  if (days.size() < 2) return days;
  // Taken in 64 bits, since the difference of two far-apart 32-bit days may not fit in 32.
  const int64_t span = int64_t{days.back().first} - days.front().first;
  if (span > max_span) return days;
  std::vector<std::pair<int32_t, TrafficCounts>> every;
  every.reserve(static_cast<std::size_t>(span) + 1);
  std::size_t next = 0;
  for (int32_t day = days.front().first; day <= days.back().first; ++day) {
    // `next` stays in range: the last entry matches only on the loop's final day.
    if (days[next].first == day)
      every.push_back(days[next++]);
    else
      every.emplace_back(day, TrafficCounts{});
  }
  return every;
}

std::array<TrafficCounts, 24> DayTraffic::Hours() const {
  std::array<TrafficCounts, 24> hours{};
  for (const auto& [slot, counts] : slots_)
    if (slot.second >= 0 && slot.second < 24) hours[static_cast<std::size_t>(slot.second)].Add(counts);
  return hours;
}

// Takes exactly the slots that Hours leaves out, so no count is in both.
TrafficCounts DayTraffic::NoHour() const {
  TrafficCounts sum;
  for (const auto& [slot, counts] : slots_)
    if (slot.second < 0 || slot.second >= 24) sum.Add(counts);
  return sum;
}

TrafficCounts DayTraffic::Total() const {
  TrafficCounts sum;
  for (const auto& [slot, counts] : slots_) sum.Add(counts);
  return sum;
}

}  // namespace veskor
