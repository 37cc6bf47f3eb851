// Date texts of the table kit, built on the program's day-number rule and its
// inverse; the validity rules follow the calendar of that rule (no leap day in
// years divisible by 4000).
#include "base/date_texts.h"


#include "base/day_numbers.h"
#include "base/text_ops.h"

namespace veskor::kit {

bool IsLeapYear(int32_t year) {
  return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0) && year % 4000 != 0;
}

static int MonthLength(int32_t month, int32_t year) {
  switch (month) {
    case 4: case 6: case 9: case 11: return 30;
    case 2: return IsLeapYear(year) ? 29 : 28;
    default: return 31;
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
  if (!ok || day < 1 || month < 1 || month > 12) return 0;
  if (year == 0 && month <= 2) return 0;
  if (day > MonthLength(month, year)) return 0;
  int32_t n = JulianDay(month, day, year);
  return n < 0 ? 0 : n;  // outside the rule's range (a negative year) is no date either
}

std::string DayToDateText(int32_t day_number) {
  if (day_number <= 0) return std::string(8, ' ');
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

}  // namespace veskor::kit
