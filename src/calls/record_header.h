// The header line shared by the call record and transfer record files, the comma
// field scanner with its parse message, and the day-name and time-of-day texts.
#pragma once

#include <string>
#include <string_view>

#include "base/comma_fields.h"
#include "platform/console.h"

namespace veskor {

// Takes the next comma field off the front of `line` into `field` (trimmed of blanks
// on both sides). Without a comma: BEL and the parse message on the console, and
// neither `line` nor `field` changes.
void NextField(platform::Console& console, std::string& line, std::string& field);
// The same on a view of what is left of a line: `rest` loses the field and its comma.
// A reader that takes many fields cuts its line once at the end instead of per field.
void NextField(platform::Console& console, std::string_view& rest, std::string& field);

// What NextField shows when `rest` holds no comma: BEL and the parse message.
void ReportFieldMissing(platform::Console& console, std::string_view rest);

// Splits the header line `line` (which keeps only the time, its last field, after
// it), sets `hub_host_name` and writes the three header lines to the console; a
// first field other than "0" aborts the run.
void ReadRecordHeader(platform::Console& console, std::string& line, std::string& hub_host_name);

std::string DayName(char day_digit);
std::string MinutesToTime(std::string_view minutes);

}  // namespace veskor
