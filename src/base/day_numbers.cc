// Day numbers: a 32-bit Julian Day Number rule with truncating division and a
// 4000-year correction, applied to years as written, its inverse, and the date texts
// of the work tables' date fields. The validity rules of the date texts follow the
// calendar of that rule (no leap day in years divisible by 4000).
#include "base/day_numbers.h"

#include "base/run_end.h"
#include "base/text_ops.h"

namespace veskor {

int32_t JulianDay(int32_t month, int32_t day, int32_t year) {
  int32_t m, y;
  if (month > 2) {
    m = month - 3;
    y = year;
  } else {
    m = month + 9;
    y = year - 1;
  }
  // The rule is specified in 32-bit arithmetic; intermediate products of absurd
  // inputs are computed wide and wrapped so that no overflow is undefined.
  int64_t t = static_cast<int64_t>(y / 4000) * 1460969;
  y = y % 4000;
  int64_t n = (static_cast<int64_t>(y / 100) * 146097) / 4 + (static_cast<int64_t>(y % 100) * 1461) / 4 +
              (153 * static_cast<int64_t>(m) + 2) / 5 + day + 1721119 + t;
  int32_t n32 = static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(n)));
  if (!IsDay(n32)) return kOutOfRange;
  return n32;
}

namespace {

// The piece of `text` that Copy(text, position, length) gives, as a view: the date
// is read for every record line, so its parts are not copied.
std::string_view Piece(std::string_view text, std::size_t position, std::size_t length) {
  if (position > text.size()) return {};
  return text.substr(position - 1, length);
}

}  // namespace

int32_t DateToDay(std::string_view text, bool halt_on_error) {
  const std::string_view day_text = Piece(text, 1, 2), month_text = Piece(text, 4, 2), year_text = Piece(text, 7, 2);
  int32_t day = 0, month = 0, year = 0;
  bool ok = ParseInt32(day_text, day) && day >= 1 && day <= 31 && ParseInt32(month_text, month) && month >= 1 &&
            month <= 12 && ParseInt32(year_text, year);
  if (!ok) {
    if (halt_on_error) {
      EndRun(kExitEarlyEnd, {"", "Error parsing Dates", "Date format is DD/MM/YY - with zeros e.g. 01/01/93",
                             "Note : DAY first then MONTH !"});
    }
    // Without halting, every part is converted on its own (0 when it does not read).
    day = Int32Or0(day_text);
    month = Int32Or0(month_text);
    year = Int32Or0(year_text);
  }
  return JulianDay(month, day, year);
}

void DayToDate(int32_t day_number, int32_t& year, int32_t& month, int32_t& day) {
  // Inverse of JulianDay for its valid range: strip the 4000-year cycles first.
  int64_t n = static_cast<int64_t>(day_number) - 1721119;
  int64_t cycles = 0;
  // JulianDay adds 1460969 days per 4000 years of (March-based) year.
  while (n > 1460969) {
    n -= 1460969;
    cycles += 1;
  }
  // Within a 4000-year cycle the Gregorian arithmetic of the rule applies.
  int64_t j = 4 * n - 1;
  int64_t y = j / 146097;
  j = j - 146097 * y;
  int64_t d = j / 4;
  j = (4 * d + 3) / 1461;
  d = 4 * d + 3 - 1461 * j;
  d = (d + 4) / 4;
  int64_t m = (5 * d - 3) / 153;
  d = 5 * d - 3 - 153 * m;
  d = (d + 5) / 5;
  y = 100 * y + j;
  if (m < 10) {
    m += 3;
  } else {
    m -= 9;
    y += 1;
  }
  year = static_cast<int32_t>(y + cycles * 4000);
  month = static_cast<int32_t>(m);
  day = static_cast<int32_t>(d);
}

bool IsLeapYear(int32_t year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0) && year % 4000 != 0; }

static int MonthLength(int32_t month, int32_t year) {
  switch (month) {
    case 4:
    case 6:
    case 9:
    case 11:
      return 30;
    case 2:
      return IsLeapYear(year) ? 29 : 28;
    default:
      return 31;
  }
}

int32_t DateTextToDay(std::string_view text) {
  std::string t = Copy(text, 1, 10);
  int32_t year = 0, month = 0, day = 0;
  bool ok;
  if (t.size() >= 3 && t[2] >= '0' && t[2] <= '9') {
    ok = ParseInt32(Copy(t, 1, 4), year) && ParseInt32(Copy(t, 5, 2), month) && ParseInt32(Copy(t, 7, 2), day);
  } else {
    std::string year_text = Copy(t, 7, 4);
    if (year_text.size() == 2) year_text = "19" + year_text;
    ok = ParseInt32(Copy(t, 1, 2), month) && ParseInt32(Copy(t, 4, 2), day) && ParseInt32(year_text, year);
  }
  if (!ok || day < 1 || month < 1 || month > 12) return kNoDate;
  if (year == 0 && month <= 2) return kNoDate;
  if (day > MonthLength(month, year)) return kNoDate;
  int32_t n = JulianDay(month, day, year);
  return IsDay(n) ? n : kNoDate;  // outside the rule's range (a negative year) is no date either
}

std::string DayToDateText(int32_t day_number) {
  if (!IsDay(day_number)) return std::string(8, ' ');
  int32_t year, month, day;
  DayToDate(day_number, year, month, day);
  if (year < 0 || year > 9999) return std::string(8, ' ');
  // YYYYMMDD, digit by digit (month and day are two digits each).
  char text[8];
  auto digits = [&text](int at, int width, int32_t value) {
    for (int i = width - 1; i >= 0; i--, value /= 10) text[at + i] = static_cast<char>('0' + value % 10);
  };
  digits(0, 4, year);
  digits(4, 2, month);
  digits(6, 2, day);
  return std::string(text, 8);
}

}  // namespace veskor
