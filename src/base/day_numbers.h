// Day numbers: the Julian Day Number of a proleptic Gregorian date whose year is
// used as written (two-digit years are not widened: 01/01/93 is 1 January of 93).
// The rule works in 32-bit integers with truncating division. One convention for a
// date that is not one: every number below kFirstDay names no date. JulianDay gives
// kOutOfRange (-1) outside its range, a date field that holds no valid date reads as
// kNoDate (0), and both are written back as a blank date field. The date fields of
// the work tables hold eight digits, year (4), month (2) and day (2).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace veskor {

constexpr int32_t kFirstDay = 1721120;  // 1 March of the year 0
constexpr int32_t kLastDay = 25657575;
constexpr int32_t kOutOfRange = -1;  // JulianDay of a date outside kFirstDay..kLastDay
constexpr int32_t kNoDate = 0;       // a date field without a valid date

// True when `day_number` names a date.
inline bool IsDay(int32_t day_number) { return day_number >= kFirstDay && day_number <= kLastDay; }

int32_t JulianDay(int32_t month, int32_t day, int32_t year);

// Reads "DD/MM/YY" from fixed positions (characters 1-2, 4-5 and 7-8). With
// halt_on_error a malformed date ends the run with the date-format lines (RunEnd);
// without it the converted parts are used (0 for a part that does not read).
int32_t DateToDay(std::string_view text, bool halt_on_error);

// The inverse of JulianDay: the date of a day number.
void DayToDate(int32_t day_number, int32_t& year, int32_t& month, int32_t& day);

// Divisible by 4 and either not by 100 or by 400, and not by 4000.
bool IsLeapYear(int32_t year);

// A date field's text as a day number: up to 10 characters, YYYYMMDD when the third
// character is a digit, otherwise MM?DD?YY or MM?DD?YYYY (a two-digit year gets 19 in
// front). kNoDate for a blank text, a part that is no whole number, or a date that
// does not exist.
int32_t DateTextToDay(std::string_view text);

// The eight-digit text of a day number; eight blanks for a number that names no date
// or a date whose year needs more than four digits.
std::string DayToDateText(int32_t day_number);

}  // namespace veskor
