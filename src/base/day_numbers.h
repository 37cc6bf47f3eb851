// Day numbers: the Julian Day Number of a proleptic Gregorian date whose year is
// used as written (two-digit years are not widened: 01/01/93 is 1 January of 93).
// The rule works in 32-bit integers with truncating division; outside 1721120 to
// 25657575 the result is -1.
#pragma once

#include <cstdint>
#include <string_view>

namespace veskor {

namespace platform { class Console; }

int32_t JulianDay(int32_t month, int32_t day, int32_t year);

// Reads "DD/MM/YY" from fixed positions (characters 1-2, 4-5 and 7-8). With
// halt_on_error a malformed date writes the date-format lines to `console` and ends
// the run (RunEnd, exit code 0); without it the converted parts are used (0 for a
// part that does not read).
int32_t DateToDay(std::string_view text, bool halt_on_error, platform::Console* console = nullptr);

// The inverse of JulianDay for DatePut: the date of a day number.
void DayToDate(int32_t day_number, int32_t& year, int32_t& month, int32_t& day);

}  // namespace veskor
