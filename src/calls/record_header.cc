// The header line of the call and transfer record files, the comma-field scanner
// and the day-name and time-of-day texts. Fields are taken off the front of the
// line in place, so after splitting the line holds only what was not yet taken.
#include "calls/record_header.h"

#include <charconv>
#include <cstdint>

#include "base/run_end.h"
#include "base/text_ops.h"

namespace veskor {

void NextField(platform::Console& console, std::string& line, std::string& field) {
  std::string_view rest = line;
  NextField(console, rest, field);
  line.erase(0, line.size() - rest.size());
}

void NextField(platform::Console& console, std::string_view& rest, std::string& field) {
  std::string_view cut;
  if (!CutField(rest, cut)) {
    ReportFieldMissing(console, rest);
    return;
  }
  field.assign(cut);
}

void ReportFieldMissing(platform::Console& console, std::string_view rest) {
  platform::Console& shown = console.Problem("Record lines with a field missing (ERROR: parsing line)");
  shown.Bell();
  shown.Write("ERROR: parsing line (");
  shown.Write(rest);
  shown.Write(").");
}

void ReadRecordHeader(platform::Console& console, std::string& line, std::string& hub_host_name) {
  const char* kind = " ";
  if (Contains(line, ".C"))
    kind = "Call";
  else if (Contains(line, ".T"))
    kind = "Transfer";

  // One field variable for all header fields: a missing field repeats the one before.
  std::string field;
  NextField(console, line, field);
  if (field != "0") AbortInvalid("MHS Log File");

  NextField(console, line, field);
  std::string file_name = field;
  NextField(console, line, field);
  hub_host_name = field;
  NextField(console, line, field);
  std::string serial = field;
  NextField(console, line, field);
  char day = field.empty() ? ' ' : field[0];
  NextField(console, line, field);
  std::string date = field;
  std::string time = line;

  console.WriteLine(std::string(kind) + " Record Log File [" + file_name + "]");
  console.WriteLine("HOST    : " + hub_host_name + "  (Serial No. " + serial + ")");
  console.WriteLine("As From : " + DayName(day) + " " + date + " at " + MinutesToTime(time));
}

std::string DayName(char day_digit) {
  static const char* const kNames[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
  if (day_digit >= '1' && day_digit <= '7') return kNames[day_digit - '1'];
  return "Unknown day";
}

namespace {

// `part` in decimal, with a 0 in front when that gives one character only (so a
// negative part keeps its sign and gets no 0). `out` has room for six characters.
char* TwoDigits(char* out, int part) {
  if (part >= 0 && part <= 99) {  // every time of day
    *out++ = static_cast<char>('0' + part / 10);
    *out++ = static_cast<char>('0' + part % 10);
    return out;
  }
  char text[8];
  const std::to_chars_result r = std::to_chars(text, text + sizeof text, part);
  if (r.ptr - text == 1) *out++ = '0';
  for (const char* c = text; c != r.ptr; ++c) *out++ = *c;
  return out;
}

}  // namespace

std::string MinutesToTime(std::string_view minutes) {
  int16_t value;
  if (!ParseInt16(minutes, value)) return "N/A";
  // Formatted on the stack: this runs for every call record.
  char time[16];
  char* end = TwoDigits(time, value / 60);
  *end++ = ':';
  end = TwoDigits(end, value % 60);
  return std::string(time, end);
}

}  // namespace veskor
