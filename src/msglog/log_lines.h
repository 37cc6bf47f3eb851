// The rules that cut fields out of MHS log lines: month names, the text between two
// markers, sender and recipient addresses, the host of the header line and the date
// lines. All of them work on one line as a view; positions count from 1 and every
// cut follows the program's piece rules, so no line shape can read out of bounds.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/run_values.h"
#include "platform/console.h"

namespace veskor {

// 1-based position of a three-letter month name ("Jan" .. "Dec", exact case), or 0.
int MonthNumber(std::string_view name);

// The text between the first `start` and the first `end` (or, when the line has no
// `end`, the first `second_end`), without the one separator character next to each
// marker. An absent start marker counts as position 0; an empty `second_end` never
// matches; with neither end marker in the line the result is empty.
std::string TextBetween(std::string_view start, std::string_view end, std::string_view second_end,
                        std::string_view line);

// The phrases the log's main loop tells lines apart by, as bits of LinePhrases.
enum LinePhrase : unsigned {
  kDatePhrase = 1u << 0,             // "* "
  kStopPhrase = 1u << 1,             // "Stop:"
  kMailFromHostPhrase = 1u << 2,     // "Mail from host"
  kMessageFromPhrase = 1u << 3,      // "Message from"
  kRoutingMessagesPhrase = 1u << 4,  // "Routing messages:"
  kInternetPhrase = 1u << 5,         // "Internet connection"
  kCallToPhrase = 1u << 6,           // "Call to"
};

// The LinePhrase bits of the phrases `line` contains anywhere, each as Contains
// would find it, from one pass over the line.
unsigned LinePhrases(std::string_view line);

// Takes a user and a host out of an address line. With neither "." nor "@" in the
// line, a ":" makes the word before it the user at `log_host`; otherwise, and when
// the line lacks `marker`, user and host keep their values. A "." anywhere makes the
// address "." separated (host `log_host`); else the host follows the "@". Both end
// trimmed, upper case and cut to 8 characters.
void SplitAddress(std::string_view marker, std::string_view line, std::string_view log_host, std::string& user,
                  std::string& host);

// The host of a header line holding `[Host "`: the text after the line's first
// double quote without the line's last two characters. Empty for any other line.
std::string HostLineName(std::string_view line);

// Reads a date line ("DD-Mon-YY" with a time "HH:MM"): shows the date in the work
// window, sets RecordDay and, inside the report window, the period texts. A day that
// does not read gives BEL and "Date parse error"; an unknown month or an unreadable
// year makes it no date line. RecordDay then keeps its value.
void ParseLogDate(platform::Console& console, const RunOptions& opt, ReaderState& rd, std::string_view line);

}  // namespace veskor
