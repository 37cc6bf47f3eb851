// Field rules of the MHS log lines. Every cut goes through Copy and Pos, which
// clamp positions, so a line of any shape (binary bytes included) gives some text
// and never an out-of-range read.
#include "msglog/log_lines.h"

#include <array>

#include "platform/console.h"
#include "run/day_numbers.h"
#include "run/run.h"
#include "run/text_ops.h"

namespace veskor {

namespace {

constexpr std::array<std::string_view, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                      "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Trimmed, upper case, at most 8 characters: the form of every address part.
std::string AddressPart(std::string_view text) {
  std::string part = UpperCase(Trim(text));
  if (part.size() > 8) part.resize(8);
  return part;
}

}  // namespace

int MonthNumber(std::string_view name) {
  for (std::size_t i = 0; i < kMonths.size(); ++i)
    if (name == kMonths[i]) return static_cast<int>(i) + 1;
  return 0;
}

std::string TextBetween(std::string_view start, std::string_view end, std::string_view second_end,
                        std::string_view line) {
  long end_at = Pos(end, line);
  if (end_at == 0) end_at = Pos(second_end, line);  // Pos of an empty marker is 0
  if (end_at == 0) return std::string();
  long first = Pos(start, line) + static_cast<long>(start.size()) + 1;
  long last = end_at - 2;
  return Copy(line, first, last - first + 1);
}

void SplitAddress(std::string_view marker, std::string_view line, std::string_view log_host,
                  std::string& user, std::string& host) {
  bool has_dot = Contains(line, ".");
  bool has_at = Contains(line, "@");
  if (!has_dot && !has_at) {
    std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) return;  // no address: keep the previous one
    std::size_t blank = line.rfind(' ', colon);
    std::size_t word = blank == std::string_view::npos ? 0 : blank + 1;
    user = AddressPart(line.substr(word, colon - word));
    host = AddressPart(log_host);
    return;
  }
  long marker_at = Pos(marker, line);
  if (marker_at == 0) return;
  char separator = has_dot ? '.' : '@';
  std::size_t begin = static_cast<std::size_t>(marker_at) + marker.size();  // 0-based: one past the separator
  if (begin > line.size()) begin = line.size();
  std::size_t stop = line.find(separator, begin);
  if (stop == std::string_view::npos) stop = line.size();
  user = AddressPart(line.substr(begin, stop - begin));
  if (separator == '.') {
    host = AddressPart(log_host);
    return;
  }
  // The host after the "@": its first character unless that is ":", then up to the
  // next ":" or blank. No "@" after the user leaves an empty host.
  std::size_t at = stop;
  std::string found;
  if (at < line.size()) {
    std::size_t i = at + 1;
    if (i < line.size() && line[i] != ':') found += line[i];
    ++i;
    while (i < line.size() && line[i] != ':' && line[i] != ' ') found += line[i++];
  }
  host = AddressPart(found);
}

std::string HostLineName(std::string_view line) {
  if (!Contains(line, "[Host \"")) return std::string();
  long quote = Pos("\"", line);
  return Copy(line, quote + 1, static_cast<long>(line.size()) - quote - 2);
}

void ParseLogDate(Run& run, std::string_view line) {
  std::string time = Copy(line, Pos(":", line) - 2, 5);
  long dash = Pos("-", line);
  if (dash == 0) return;
  int32_t day = 0, year = 0;
  if (!ParseInt32(Copy(line, dash - 2, 2), day)) {
    run.con.Bell();
    run.con.WriteLine("Date parse error");
    return;
  }
  int month = MonthNumber(Copy(line, dash + 1, 3));
  if (month == 0) return;
  if (!ParseInt32(Copy(line, dash + 5, 2), year)) return;

  run.con.InsertLine();
  run.con.WriteLine(std::to_string(day) + "/" + std::to_string(month) + "/" + std::to_string(year) + " at " + time);

  ReaderState& rd = run.rd;
  rd.RecordDay = JulianDay(month, day, year);
  if (rd.RecordDay >= run.opt.StartDay && rd.RecordDay <= run.opt.EndDay) {
    std::string date = Copy(line, 3, 9);
    if (rd.PeriodStartDate.empty()) {
      rd.PeriodStartTime = time;
      rd.PeriodStartDate = date;
    }
    rd.PeriodEndTime = time;
    rd.PeriodEndDate = date;
  }
}

}  // namespace veskor
