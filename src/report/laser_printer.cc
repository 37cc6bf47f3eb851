// PCL byte sequences of the printed pages. Each call builds its bytes in one string
// and writes them with one write to the device (a POSIX descriptor); with no device
// open the bytes are dropped. Only a failed write or close of an open device ends
// the run; a device that cannot be opened costs that page, not the run.
#include "report/laser_printer.h"

#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "base/run_end.h"
#include "platform/files.h"

namespace veskor {
namespace {

// Turns report pages into PCL and sends them to the print device, with a Printer object carrying
// all state between calls. PrinterSetup fixes the file names and counters, PrintPageHeader then
// opens the device and sends what stands at the top, report lines and notes follow, and PageEnd
// closes the device again. Report lines go through NextPrintLine, which can end the page and start
// another through ContinuePage. A Device of -1 makes Send drop its bytes, while PrintLineNo and
// PageNumber advance all the same.
const std::string kEsc = "\x1B";
// The font strings are built from kEsc during start-up in order of definition, so kEsc has to stay
// above them.
const std::string kNormalFont = kEsc + "(10U" + kEsc + "(sp10h12vsb3T";
const std::string kSmallFont = kEsc + "(10U" + kEsc + "(sp16.66h8.5vsb0T";
const std::string kTitleFont = kEsc + "(10U" + kEsc + "(sp10h12vs3b3T";

// Relies on IoFailure not returning: a negative `n` added to `done` would wrap the offset.
void Send(Printer& printer, std::string_view data) {
  if (printer.Device < 0) return;
  std::size_t done = 0;
  while (done < data.size()) {
    // A write may take just part of the data, so each turn goes on from `done`.
    ssize_t n = ::write(printer.Device, data.data() + done, data.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      IoFailure(errno, printer.DevicePath);
    }
    // A write of zero bytes sets no errno and would repeat forever, so it is reported as EIO.
    if (n == 0) IoFailure(EIO, printer.DevicePath);
    done += static_cast<std::size_t>(n);
  }
}

// `value` in decimal with blanks in front up to `width` characters.
std::string RightAligned(unsigned value, std::size_t width) {
  std::string text = std::to_string(value);
  if (text.size() < width) text.insert(0, width - text.size(), ' ');
  return text;
}

std::string PositionSequence(int line) {
  long y = line == kHeaderLine ? 384 : (static_cast<long>(line) - 1) * 50 + 784;
  // The moves are absolute, so text starts at the last one, X 294.
  return kEsc + "*p2094X" + kEsc + "*p" + std::to_string(y) + "Y" + kEsc + "*p234X" + kEsc + "*p264X" + kEsc + "*p294X";
}

// True when the directory that would hold `path` is /dev or lies under it.
bool DirectoryUnderDev(const std::string& path) {
  std::string dir = ".";
  std::size_t slash = path.rfind('/');
  if (slash == 0)
    dir = "/";
  else if (slash != std::string::npos)
    dir = path.substr(0, slash);
  char resolved[PATH_MAX];
  // Resolving links and ".." recognises a path that reaches /dev indirectly; if that fails, the
  // directory is compared as written.
  std::string real = ::realpath(dir.c_str(), resolved) ? std::string(resolved) : dir;
  return real == "/dev" || real.starts_with("/dev/");
}

// The prologue's first kMaxPrologue bytes, or empty when it cannot be read (reported
// on the console the first time).
std::string ReadPrologue(Printer& printer) {
  std::string data;
  // Opened anew for each page, so a changed prologue shows from the next page on.
  int fd = ::open(printer.PrologueFileName.c_str(), O_RDONLY | O_CLOEXEC);
  int error = fd < 0 ? errno : 0;
  if (fd >= 0) {
    data.resize(kMaxPrologue);
    std::size_t got = 0;
    while (got < kMaxPrologue) {
      ssize_t n = ::read(fd, data.data() + got, kMaxPrologue - got);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        error = errno;
        break;
      }
      if (n == 0) break;
      got += static_cast<std::size_t>(n);
    }
    ::close(fd);
    // A read error part-way discards the bytes already read, so half a prologue is not sent.
    data.resize(error ? 0 : got);
  }
  if (error) {
    if (!printer.PrologueReportedMissing) {
      printer.PrologueReportedMissing = true;
      std::string message;
      if (error == ENOENT && !printer.PrologueLookedFor.empty()) {
        message = "Page prologue file not found (looked for";
        for (std::size_t i = 0; i < printer.PrologueLookedFor.size(); ++i)
          message += (i == 0 ? " " : ", ") + printer.PrologueLookedFor[i];
        message += ") - printing without it";
      } else {
        message = "Page prologue file " + printer.PrologueFileName +
                  (error == ENOENT ? " not found" : " cannot be read") + " - printing without it";
      }
      printer.Console.Problem(message).WriteLine(message);
    }
    return {};
  }
  // A full buffer counts as too big even if the file ends right there: 2599 bytes pass quietly,
  // 2600 and 4000 both bring the message, on every such page.
  if (data.size() == kMaxPrologue) {
    platform::Console& shown = printer.Console.Problem("Prologues cut to 2600 bytes (Error print file too big !)");
    shown.Bell();
    shown.Bell();
    shown.WriteLine("Error print file too big !");
  }
  return data;
}

}  // namespace

// Matters when a page is left between header and end, as when a failed write throws; after PageEnd
// Device is -1 and nothing is closed twice.
Printer::~Printer() {
  if (Device >= 0) ::close(Device);
}

std::string PrologueNameFor(const std::string& program_path) {
  std::size_t slash = program_path.rfind('/');
  std::size_t name_start = slash == std::string::npos ? 0 : slash + 1;
  std::size_t size = program_path.size();
  // The size test comes first, keeping `size - 4` from wrapping and the dot inside the file name.
  // "/x/veskor.bin" keeps its first 10 characters and becomes "/x/veskor.PDF"; "x.a.b" has a
  // second dot in its last three characters and becomes "x.a.b.PDF".
  if (size >= name_start + 4 && program_path[size - 4] == '.' &&
      program_path.find('.', size - 3) == std::string::npos) {
    return program_path.substr(0, size - 3) + "PDF";
  }
  return program_path + ".PDF";
}

std::vector<std::string> ProloguePlaces(const std::string& program_path, const char* prologue_env,
                                        const char* config_home, const char* home) {
  std::vector<std::string> places;
  if (prologue_env != nullptr && *prologue_env != '\0') places.emplace_back(prologue_env);
  places.push_back(PrologueNameFor(program_path));
  // Refers into the vector, so `name` must be copied out before the next push_back, which may move
  // the elements.
  const std::string& beside = places.back();
  const std::string name = beside.substr(beside.rfind('/') + 1);  // the whole text without a "/"
  auto without_slashes = [](std::string dir) {                    // at its end: "/srv/" and "/srv" are one place
    while (!dir.empty() && dir.back() == '/') dir.pop_back();
    return dir;
  };
  if (config_home != nullptr && config_home[0] == '/')
    places.push_back(without_slashes(config_home) + "/veskor/" + name);
  else if (home != nullptr && *home != '\0')
    places.push_back(without_slashes(home) + "/.config/veskor/" + name);
  places.push_back("/etc/veskor/" + name);
  return places;
}

void PrinterSetup(Printer& printer) {
  std::vector<std::string> places = ProloguePlaces(platform::ProgramPath(), std::getenv("VESKOR_PROLOGUE"),
                                                   std::getenv("XDG_CONFIG_HOME"), std::getenv("HOME"));
  printer.PrologueFileName = places.front();
  printer.PrologueLookedFor.clear();
  struct stat st;
  // stat just shows that the name exists: a directory is chosen too, and ReadPrologue then reports
  // that it cannot be read.
  auto there = std::find_if(places.begin(), places.end(),
                            [&st](const std::string& place) { return ::stat(place.c_str(), &st) == 0; });
  if (there != places.end())
    printer.PrologueFileName = *there;
  else
    printer.PrologueLookedFor = std::move(places);
  printer.Console.WriteLine(printer.PrologueFileName);
  printer.PageTitle.clear();
  printer.PageNumber = 1;
  printer.PrintLineNo = 0;
  const char* device = std::getenv("VESKOR_PRINTER");
  printer.DevicePath = device && *device ? std::string(device) : std::string("/dev/lp0");
  printer.PrologueReportedMissing = false;
}

bool PrinterReady(Printer& printer) {
  if (printer.Device >= 0) return true;
  const char* path = printer.DevicePath.c_str();
  int fd = ::open(path, O_WRONLY | O_APPEND | O_NOCTTY | O_CLOEXEC);
  // Creation is a separate second try, so that a missing printer node does not become a plain file
  // in /dev that collects the pages.
  if (fd < 0 && errno == ENOENT && !DirectoryUnderDev(printer.DevicePath)) {
    fd = ::open(path, O_WRONLY | O_APPEND | O_CREAT | O_NOCTTY | O_CLOEXEC, 0666);
  }
  if (fd < 0) {
    printer.Console.Problem("Pages not printed (Error writing to print device)")
        .WriteLine("Error writing to print device");
    return false;
  }
  printer.Device = fd;
  return true;
}

void PrintPageHeader(Printer& printer, std::string_view title, std::string_view subline) {
  if (!PrinterReady(printer)) return;
  std::string prologue = ReadPrologue(printer);
  // The reset goes ahead of the prologue because it would undo settings the prologue makes.
  Send(printer, kEsc + "E" + prologue);
  PrintTitleBox(printer, title);
  PrintLineAt(printer, kHeaderLine, subline);
  // Printed from the same start as the subline; the 55 blanks carry the number to columns 56 to
  // 58.
  PrintLineAt(printer, kHeaderLine, std::string(55, ' ') + RightAligned(printer.PageNumber, 3));
}

void PrintTitleBox(Printer& printer, std::string_view title) {
  std::string text(title.substr(0, title.size() > 25 ? 24 : title.size()));
  // A 15-character title gets 5 blanks and one of 21 gets 2; with 23, k is 1 and no blank is
  // added.
  int k = (25 - static_cast<int>(text.size())) / 2;
  if (k > 1) text.insert(0, static_cast<std::size_t>(k), ' ');
  const std::string& e = kEsc;
  // Drawing a rectangle leaves the cursor where it was, so each one depends on the X and Y moves
  // before it and the order must be kept.
  std::string out = e + "*p604Y" + e + "*p742X" + e + "*c904a38b100g2P" + e + "*p704X" + e + "*c38a4b100g2P" + e +
                    "*p488Y" + e + "*p1608X" + e + "*c38a154b100g2P" + e + "*p450Y" + e + "*c4a38b100g2P" + e +
                    "*p704X";
  out += e + "*c908a4b100g2P" + e + "*c4a158b100g2P" + e + "*p454Y" + e + "*p708X" + e + "*c900a150b10g2P" + e +
         "*p538Y" + e + "*p783X" + kTitleFont;
  out += text;
  out += kNormalFont;
  Send(printer, out);
}

// Selects no font itself, so whatever changes the font must put the normal one back, as the title
// box and the small lines do.
void PrintLineAt(Printer& printer, int line, std::string_view text) {
  std::string out = PositionSequence(line);
  out += text;
  Send(printer, out);
}

void PrintSmallLineAt(Printer& printer, int line, std::string_view text) {
  std::string out = PositionSequence(line) + kSmallFont;
  out += text;
  out += kNormalFont;
  Send(printer, out);
}

void NextPrintLine(Printer& printer) {
  ++printer.PrintLineNo;
  if (printer.PrintLineNo > kLinesPerPage) ContinuePage(printer);
}

void PrintReportLine(Printer& printer, std::string_view text) {
  std::size_t first = text.find_first_not_of(' ');
  text.remove_prefix(first == std::string_view::npos ? text.size() : first);
  // Must run before PrintLineNo is read, since a page break changes it from 48 to 2. A blank text
  // still takes up a line.
  NextPrintLine(printer);
  if (text.size() >= 61) {
    PrintSmallLineAt(printer, printer.PrintLineNo, text);
  } else {
    PrintLineAt(printer, printer.PrintLineNo, text);
  }
}

void PrintNoteLine(Printer& printer, std::string_view text) {
  ++printer.PrintLineNo;
  PrintSmallLineAt(printer, printer.PrintLineNo, text);
}

void ContinuePage(Printer& printer) {
  PageEnd(printer);
  PrintPageHeader(printer, printer.PageTitle, printer.PageSubline);
  // PageEnd has already advanced PageNumber, hence the minus one; the cast turns -1 into 65535
  // when the 16-bit counter has wrapped to 0.
  PrintLineAt(printer, 1, "Continued from page " + RightAligned(static_cast<uint16_t>(printer.PageNumber - 1), 3));
  printer.PrintLineNo = 2;
}

void PageEnd(Printer& printer) {
  const std::string& e = kEsc;
  Send(printer, "\x0C" + e + "*rB" + e + "&l1l1h0o0E" + e + "(8U" + e + "(sp10h12vsb3T" + e + "&d@" + e + "E");
  if (printer.Device >= 0) {
    int fd = printer.Device;
    // Cleared before the close, so that if IoFailure throws, the destructor does not close the
    // descriptor again.
    printer.Device = -1;
    if (::close(fd) != 0) IoFailure(errno, printer.DevicePath);
  }
  ++printer.PageNumber;
  printer.PrintLineNo = 0;
}

}  // namespace veskor
