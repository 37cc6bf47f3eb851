// Laser printer output in PCL: page header with the page prologue, a shaded title box,
// the subline and page number, text lines at absolute positions, the small font for
// long lines, and page breaks after 47 lines. The device is opened for appending at
// the start of every page and closed at its end; a page whose device could not be
// opened is dropped line by line while the counters run on.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/console.h"

namespace veskor {

constexpr int kHeaderLine = 0;  // PrintLineAt's line number for the header line
constexpr int kLinesPerPage = 47;
constexpr std::size_t kMaxPrologue = 2600;

struct Printer {
  explicit Printer(platform::Console& console) : Console(console) {}
  ~Printer();  // closes a device left open
  Printer(const Printer&) = delete;
  Printer& operator=(const Printer&) = delete;

  platform::Console& Console;
  std::string PrologueFileName;
  // The places looked at when none of them held a prologue, for its message; empty
  // when PrologueFileName was found.
  std::vector<std::string> PrologueLookedFor;
  std::string PageTitle;
  std::string PageSubline;
  uint16_t PageNumber = 1;
  uint16_t PrintLineNo = 0;
  std::string DevicePath = "/dev/lp0";
  int Device = -1;  // open only from a page's header to its end
  bool PrologueReportedMissing = false;
};

// The prologue file that goes with a program at `program_path`: its last three
// characters replaced by "PDF" when its name ends in a three-letter extension,
// ".PDF" appended otherwise.
std::string PrologueNameFor(const std::string& program_path);

// Where the page prologue is looked for, in this order: the file `prologue_env` names
// (VESKOR_PROLOGUE) when it is not empty; beside the program (PrologueNameFor); then,
// under the name that has beside the program (veskor.PDF), in `config_home`/veskor/
// ($XDG_CONFIG_HOME, used when it is an absolute path), else in `home`/.config/veskor/
// ($HOME, left out when empty), and in /etc/veskor/. Null stands for unset.
std::vector<std::string> ProloguePlaces(const std::string& program_path, const char* prologue_env,
                                        const char* config_home, const char* home);

// Once per run: the prologue is the first of its places (ProloguePlaces) where the
// name exists, else the first place; its name is written on the console as a line
// of its own. The device is VESKOR_PRINTER, else /dev/lp0; PageTitle empty,
// PageNumber 1, PrintLineNo 0.
void PrinterSetup(Printer& printer);

// Opens the device for appending. A plain file that does not exist is created; a
// missing file under /dev is not. On failure "Error writing to print device" on the
// console and false.
bool PrinterReady(Printer& printer);

// Starts a page: reset, the prologue (its first 2600 bytes; a missing one is reported
// once and left out), the title box, the subline and the page number. Nothing when
// the device is not ready.
void PrintPageHeader(Printer& printer, std::string_view title, std::string_view subline);

// The shaded title box with the title centred in about 25 characters (a title over 25
// characters is cut to 24).
void PrintTitleBox(Printer& printer, std::string_view title);

// Text at a text line (1, 2, ...) or at kHeaderLine, in the normal or the small font.
void PrintLineAt(Printer& printer, int line, std::string_view text);
void PrintSmallLineAt(Printer& printer, int line, std::string_view text);

// Moves to the next text line; after line 47 the page is continued on a new one.
void NextPrintLine(Printer& printer);

// An ordinary report line: leading blanks dropped, the small font from 61 characters.
void PrintReportLine(Printer& printer, std::string_view text);

// A note: the next line in the small font, text unchanged, no page check.
void PrintNoteLine(Printer& printer, std::string_view text);

// Ends the page and starts the next one with the same title and a "Continued from
// page" line; the line that caused the break goes on line 2.
void ContinuePage(Printer& printer);

// Ends the page: form feed and reset, device closed, next page number, line 0.
void PageEnd(Printer& printer);

}  // namespace veskor
