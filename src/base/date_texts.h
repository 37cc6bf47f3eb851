// The table kit's date texts: how a date field's stored text reads as a day number
// and how a day number is written back as eight digits (year 4, month 2, day 2).
// Day numbers are those of JulianDay; a text that is no valid date reads as 0.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace veskor::kit {

// Divisible by 4 and either not by 100 or by 400, and not by 4000.
bool IsLeapYear(int32_t year);

// Reads up to 10 characters: YYYYMMDD when the third character is a digit, otherwise
// MM?DD?YY or MM?DD?YYYY (a two-digit year gets 19 in front). 0 for a blank text,
// a part that is no whole number, or a date that does not exist.
int32_t DateTextToDay(std::string_view text);

// The eight-digit text of a day number; eight blanks for 0, a negative number, or
// a date whose year needs more than four digits.
std::string DayToDateText(int32_t day_number);

}  // namespace veskor::kit
