// The header line shared by the call record and transfer record files, the comma
// field scanner every record reader uses, and the day-name and time-of-day texts.
#pragma once

#include <string>
#include <string_view>

namespace veskor {

struct Run;

// Takes the next comma field off the front of `line` into `field` (trimmed of blanks
// on both sides). Without a comma: BEL and the parse message on the console, and
// neither `line` nor `field` changes.
void NextField(Run& run, std::string& line, std::string& field);
// The same on a view of what is left of a line: `rest` loses the field and its comma.
// A reader that takes many fields cuts its line once at the end instead of per field.
void NextField(Run& run, std::string_view& rest, std::string& field);

// NextField without the console: the next field as a view into `rest` (trimmed of
// blanks on both sides) and true; false without a comma, and nothing changes. Inline:
// the readers call it for every field of every line.
inline bool CutField(std::string_view& rest, std::string_view& field) {
  // A byte loop: fields are a few characters, fewer than a library search pays for.
  std::size_t comma = 0;
  while (comma < rest.size() && rest[comma] != ',') ++comma;
  if (comma == rest.size()) return false;
  std::size_t first = 0, end = comma;
  while (end > 0 && rest[end - 1] == ' ') --end;
  while (first < end && rest[first] == ' ') ++first;
  field = rest.substr(first, end - first);
  rest.remove_prefix(comma + 1);
  return true;
}
// What NextField shows when `rest` holds no comma: BEL and the parse message.
void ReportFieldMissing(Run& run, std::string_view rest);

// Splits the header line held in run.rd.CurrentLine, sets HubHostName and writes the
// three header lines to the console; a first field other than "0" aborts the run.
void ReadRecordHeader(Run& run);

std::string DayName(char day_digit);
std::string MinutesToTime(std::string_view minutes);

}  // namespace veskor
