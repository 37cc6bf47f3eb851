// Laser printer output: the device stream is captured in a plain file, split into PCL
// commands and text, and replayed into pages of placed texts (Y position, font), so
// the tests check the page layout the printer would make of it, plus exact bytes.
#include "report/laser_printer.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <fstream>
#include <iterator>

#include "base/run_end.h"
#include "platform/files.h"
#include "platform/recording_console.h"

namespace veskor {
namespace {

// The printer's bytes, written out as they go to the device ("\x1b" "E": an E after
// the escape is no hex digit of it).
const std::string E = "\x1b";
const std::string kNormal = "\x1b(10U\x1b(sp10h12vsb3T";
const std::string kSmall = "\x1b(10U\x1b(sp16.66h8.5vsb0T";
const std::string kTitle = "\x1b(10U\x1b(sp10h12vs3b3T";
const std::string kPageEndBytes =
    "\x0c\x1b*rB\x1b&l1l1h0o0E\x1b(8U\x1b(sp10h12vsb3T\x1b&d@\x1b"
    "E";

std::string ReadAll(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteAll(const std::string& name, const std::string& data) {
  std::ofstream out(name, std::ios::binary | std::ios::trunc);
  out << data;
}

// One piece of the stream: a command (the bytes after ESC), a text run, or a form feed.
struct Token {
  enum Kind { kCommand, kText, kFormFeed } kind;
  std::string bytes;
};

// Splits a PCL stream: ESC followed by a two-character command, or by a parameterised
// command (a character 21h-2Fh, an optional group character 60h-7Eh, then values each
// closed by a parameter character, lower case going on, upper case ending it).
std::vector<Token> Tokenize(const std::string& s) {
  std::vector<Token> out;
  std::size_t i = 0;
  while (i < s.size()) {
    if (s[i] == '\x0C') {
      out.push_back({Token::kFormFeed, "\x0C"});
      ++i;
    } else if (s[i] == '\x1B') {
      std::size_t start = ++i;
      EXPECT_LT(i, s.size()) << "ESC at the end";
      if (i >= s.size()) break;
      if (s[i] >= 0x21 && s[i] <= 0x2F) {
        ++i;
        if (i < s.size() && s[i] >= 0x60 && s[i] <= 0x7E) ++i;
        while (i < s.size()) {
          while (i < s.size() &&
                 (isdigit(static_cast<unsigned char>(s[i])) || s[i] == '.' || s[i] == '+' || s[i] == '-'))
            ++i;
          EXPECT_LT(i, s.size()) << "command cut short";
          if (i >= s.size()) break;
          char param = s[i++];
          if (param >= 0x40 && param <= 0x5E) break;  // upper case ends the command
        }
      } else {
        ++i;
      }
      out.push_back({Token::kCommand, s.substr(start, i - start)});
    } else {
      std::size_t start = i;
      while (i < s.size() && s[i] != '\x1B' && s[i] != '\x0C') ++i;
      out.push_back({Token::kText, s.substr(start, i - start)});
    }
  }
  return out;
}

struct Placed {
  long y;
  long x;
  std::string font;  // "normal", "small", "title" or "?" before any font was chosen
  std::string text;
};

struct Page {
  std::vector<Placed> texts;
  std::vector<std::string> commands;
};

// Replays the stream into pages: each form feed ends one.
std::vector<Page> Pages(const std::string& stream) {
  std::vector<Page> pages(1);
  long x = 0, y = 0;
  std::string font = "?";
  for (const Token& t : Tokenize(stream)) {
    if (t.kind == Token::kFormFeed) {
      pages.emplace_back();
    } else if (t.kind == Token::kText) {
      pages.back().texts.push_back({y, x, font, t.bytes});
    } else {
      pages.back().commands.push_back(t.bytes);
      const std::string& c = t.bytes;
      if (c.starts_with("*p") && c.ends_with("X")) x = std::stol(c.substr(2));
      if (c.starts_with("*p") && c.ends_with("Y")) y = std::stol(c.substr(2));
      if (c == "(sp10h12vsb3T") font = "normal";
      if (c == "(sp16.66h8.5vsb0T") font = "small";
      if (c == "(sp10h12vs3b3T") font = "title";
    }
  }
  // The stream ends with the last page's form feed and reset: drop what follows it.
  if (pages.size() > 1 && pages.back().texts.empty()) pages.pop_back();
  return pages;
}

// Texts of a page at a given Y.
std::vector<Placed> At(const Page& page, long y) {
  std::vector<Placed> out;
  for (const Placed& p : page.texts) {
    if (p.y == y) out.push_back(p);
  }
  return out;
}

long LineY(int line) { return (line - 1) * 50L + 784; }

class PrinterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/wkprn_printerXXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    device_ = dir_ + "/printer.out";
    prologue_ = dir_ + "/VESKOR.PDF";
    config_ = dir_ + "/config";
    setenv("VESKOR_PRINTER", device_.c_str(), 1);
    setenv("VESKOR_PROLOGUE", prologue_.c_str(), 1);
    // The prologue places of the user's own configuration are the test's.
    setenv("XDG_CONFIG_HOME", config_.c_str(), 1);
  }
  void TearDown() override {
    unsetenv("VESKOR_PRINTER");
    unsetenv("VESKOR_PROLOGUE");
    unsetenv("XDG_CONFIG_HOME");
    std::string cmd = "rm -rf '" + dir_ + "'";
    ASSERT_EQ(system(cmd.c_str()), 0);
  }

  // A printer set up for the test's device and prologue, console output cleared.
  void Setup(Printer& printer) {
    console_.ClearOutput();
    PrinterSetup(printer);
    EXPECT_EQ(console_.Output(), printer.PrologueFileName + "\n");
    console_.ClearOutput();
    printer.PageSubline = "MHS Host: HUBA";
  }

  // One report: a page header with `title`, the lines, the page end.
  void Report(Printer& printer, const std::string& title, const std::vector<std::string>& lines) {
    printer.PageTitle = title;
    PrintPageHeader(printer, printer.PageTitle, printer.PageSubline);
    for (const std::string& line : lines) PrintReportLine(printer, line);
    PageEnd(printer);
  }

  // The places the prologue is looked for besides VESKOR_PROLOGUE: beside the test
  // program, in the test's configuration directory and in /etc/veskor.
  std::vector<std::string> OtherPlaces() const {
    const std::string beside = PrologueNameFor(platform::ProgramPath());
    const std::string name = beside.substr(beside.rfind('/') + 1);
    return {beside, config_ + "/veskor/" + name, "/etc/veskor/" + name};
  }

  std::string dir_, device_, prologue_, config_;
  platform::RecordingConsole console_;
};

TEST_F(PrinterTest, PageHeaderAndEndAreByteExact) {
  WriteAll(prologue_, "PRO\x1B&l0O");
  Printer printer(console_);
  Setup(printer);
  Report(printer, "CALL RECORD LOG", {"   first line"});
  const std::string want =
      "\x1b"
      "E"
      "PRO\x1b&l0O"
      // The title box: its rectangles, then the title in bold, then the normal font.
      "\x1b*p604Y\x1b*p742X\x1b*c904a38b100g2P\x1b*p704X\x1b*c38a4b100g2P"
      "\x1b*p488Y\x1b*p1608X\x1b*c38a154b100g2P\x1b*p450Y\x1b*c4a38b100g2P\x1b*p704X"
      "\x1b*c908a4b100g2P\x1b*c4a158b100g2P\x1b*p454Y\x1b*p708X\x1b*c900a150b10g2P"
      "\x1b*p538Y\x1b*p783X\x1b(10U\x1b(sp10h12vs3b3T     CALL RECORD LOG\x1b(10U\x1b(sp10h12vsb3T"
      // The subline and the page number on the header line, then text line 1.
      "\x1b*p2094X\x1b*p384Y\x1b*p234X\x1b*p264X\x1b*p294XMHS Host: HUBA"
      "\x1b*p2094X\x1b*p384Y\x1b*p234X\x1b*p264X\x1b*p294X" +
      std::string(55, ' ') +
      "  1"
      "\x1b*p2094X\x1b*p784Y\x1b*p234X\x1b*p264X\x1b*p294Xfirst line"
      // The page end: form feed and reset.
      "\x0c\x1b*rB\x1b&l1l1h0o0E\x1b(8U\x1b(sp10h12vsb3T\x1b&d@\x1b"
      "E";
  EXPECT_EQ(ReadAll(device_), want);
  EXPECT_EQ(console_.Output(), "");
  EXPECT_EQ(printer.PageNumber, 2);
  EXPECT_EQ(printer.PrintLineNo, 0);
  EXPECT_EQ(printer.Device, -1);
}

TEST_F(PrinterTest, TitleIsCentredInTheBox) {
  struct Case {
    std::string title;
    std::string printed;
  };
  const std::string t25 = "ABCDEFGHIJKLMNOPQRSTUVWXY";
  const Case cases[] = {
      {"CALL RECORD LOG", "     CALL RECORD LOG"},
      {"", std::string(12, ' ')},
      {t25, t25},
      {t25 + "Z", t25.substr(0, 24)},
      {std::string(40, 'L'), std::string(24, 'L')},
      {std::string(23, 'T'), std::string(23, 'T')},  // k = 1: no indent
      {std::string(21, 'T'), "  " + std::string(21, 'T')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("title of " + std::to_string(c.title.size()));
    unlink(device_.c_str());
    Printer printer(console_);
    Setup(printer);
    Report(printer, c.title, {});
    std::vector<Page> pages = Pages(ReadAll(device_));
    ASSERT_EQ(pages.size(), 1u);
    std::vector<Placed> title = At(pages[0], 538);
    ASSERT_EQ(title.size(), 1u);
    EXPECT_EQ(title[0].text, c.printed);
    EXPECT_EQ(title[0].x, 783);
    EXPECT_EQ(title[0].font, "title");
  }
}

TEST_F(PrinterTest, LinesStepFiftyDotsAndLongOnesGoSmall) {
  Printer printer(console_);
  Setup(printer);
  const std::string sixty(60, 's');
  const std::string sixty_one(61, 'l');
  Report(printer, "T", {"one", "      " + sixty, sixty_one, "", std::string(20, ' ') + "x"});
  std::vector<Page> pages = Pages(ReadAll(device_));
  ASSERT_EQ(pages.size(), 1u);
  struct Want {
    int line;
    std::string text;
    const char* font;
  };
  const Want wants[] = {{1, "one", "normal"}, {2, sixty, "normal"}, {3, sixty_one, "small"}, {5, "x", "normal"}};
  for (const Want& w : wants) {
    SCOPED_TRACE(w.line);
    std::vector<Placed> at = At(pages[0], LineY(w.line));
    ASSERT_EQ(at.size(), 1u);
    EXPECT_EQ(at[0].text, w.text);
    EXPECT_EQ(at[0].font, w.font);
    EXPECT_EQ(at[0].x, 294);
  }
  EXPECT_EQ(LineY(2), 834);
  EXPECT_TRUE(At(pages[0], LineY(4)).empty());  // an empty line takes its place, no text
  // After a small line the normal font is back.
  std::string stream = ReadAll(device_);
  std::size_t small_line = stream.find(sixty_one);
  EXPECT_EQ(stream.compare(small_line + 61, kNormal.size(), kNormal), 0);
}

TEST_F(PrinterTest, Line48StartsAContinuedPage) {
  Printer printer(console_);
  Setup(printer);
  std::vector<std::string> lines;
  for (int i = 1; i <= 49; ++i) lines.push_back("line " + std::to_string(i));
  Report(printer, "MESSAGES BY HOST", lines);
  Report(printer, "TOP 20 USERS", {"after"});
  std::vector<Page> pages = Pages(ReadAll(device_));
  ASSERT_EQ(pages.size(), 3u);
  for (int i = 1; i <= 47; ++i) {
    std::vector<Placed> at = At(pages[0], LineY(i));
    ASSERT_EQ(at.size(), 1u);
    EXPECT_EQ(at[0].text, "line " + std::to_string(i));
  }
  EXPECT_EQ(pages[0].texts.back().text, "line 47");
  std::vector<Placed> header = At(pages[1], 384);
  ASSERT_EQ(header.size(), 2u);
  EXPECT_EQ(header[0].text, "MHS Host: HUBA");
  EXPECT_EQ(header[1].text, std::string(55, ' ') + "  2");
  EXPECT_EQ(At(pages[1], 538).at(0).text, "    MESSAGES BY HOST");
  EXPECT_EQ(At(pages[1], LineY(1)).at(0).text, "Continued from page   1");
  EXPECT_EQ(At(pages[1], LineY(2)).at(0).text, "line 48");
  EXPECT_EQ(At(pages[1], LineY(3)).at(0).text, "line 49");
  // The next report starts on a page of its own, numbered on.
  EXPECT_EQ(At(pages[2], 384).at(1).text, std::string(55, ' ') + "  3");
  EXPECT_EQ(At(pages[2], LineY(1)).at(0).text, "after");
  EXPECT_EQ(printer.PageNumber, 4);
}

TEST_F(PrinterTest, NotesGoSmallWithoutAPageCheck) {
  Printer printer(console_);
  Setup(printer);
  printer.PageTitle = "T";
  PrintPageHeader(printer, printer.PageTitle, printer.PageSubline);
  for (int i = 1; i <= 47; ++i) PrintReportLine(printer, "l");
  PrintNoteLine(printer, "  a note");
  PrintReportLine(printer, "next");
  PageEnd(printer);
  std::vector<Page> pages = Pages(ReadAll(device_));
  ASSERT_EQ(pages.size(), 2u);
  std::vector<Placed> note = At(pages[0], LineY(48));
  ASSERT_EQ(note.size(), 1u);
  EXPECT_EQ(note[0].text, "  a note");
  EXPECT_EQ(note[0].font, "small");
  EXPECT_EQ(At(pages[1], LineY(2)).at(0).text, "next");
}

TEST_F(PrinterTest, PrologueIsSentAfreshAtTheTopOfEveryPage) {
  WriteAll(prologue_, "first prologue");
  Printer printer(console_);
  Setup(printer);
  Report(printer, "A", {"a"});
  WriteAll(prologue_, "second prologue");
  Report(printer, "B", {"b"});
  std::string stream = ReadAll(device_);
  std::size_t second = stream.find(kPageEndBytes) + kPageEndBytes.size();
  EXPECT_TRUE(stream.starts_with(E + "E" + "first prologue" + E + "*p604Y"));
  const std::string second_top = E + "E" + "second prologue" + E + "*p604Y";
  EXPECT_EQ(stream.compare(second, second_top.size(), second_top), 0);
  EXPECT_EQ(console_.Output(), "");
}

TEST_F(PrinterTest, PrologueOf2600BytesOrMoreIsCut) {
  struct Case {
    std::size_t size;
    bool too_big;
  };
  for (Case c : {Case{2599, false}, Case{2600, true}, Case{4000, true}}) {
    SCOPED_TRACE(c.size);
    std::string prologue;
    for (std::size_t i = 0; i < c.size; ++i) prologue.push_back(static_cast<char>('a' + i % 26));
    WriteAll(prologue_, prologue);
    unlink(device_.c_str());
    Printer printer(console_);
    Setup(printer);
    Report(printer, "A", {});
    Report(printer, "B", {});
    std::string sent = prologue.substr(0, 2600);
    std::string stream = ReadAll(device_);
    const std::string top = E + "E" + sent + E + "*p604Y";
    EXPECT_EQ(stream.compare(0, top.size(), top), 0);
    std::string message = c.too_big ? "\a\aError print file too big !\n" : "";
    EXPECT_EQ(console_.Output(), message + message);  // once per page
  }
}

TEST_F(PrinterTest, MissingPrologueIsReportedOnceAndLeftOut) {
  for (const std::string& place : OtherPlaces()) {
    struct stat st;
    if (stat(place.c_str(), &st) == 0) GTEST_SKIP() << place << " is there on this machine";
  }
  Printer printer(console_);
  Setup(printer);
  EXPECT_EQ(printer.PrologueFileName, prologue_);
  Report(printer, "A", {"a"});
  Report(printer, "B", {"b"});
  // The message names every place looked at, in order.
  const std::vector<std::string> others = OtherPlaces();
  EXPECT_EQ(console_.Output(), "Page prologue file not found (looked for " + prologue_ + ", " + others[0] + ", " +
                                   others[1] + ", " + others[2] + ") - printing without it\n");
  std::string stream = ReadAll(device_);
  EXPECT_TRUE(stream.starts_with(E + "E" + E + "*p604Y"));
  std::vector<Page> pages = Pages(stream);
  ASSERT_EQ(pages.size(), 2u);
  EXPECT_EQ(At(pages[1], LineY(1)).at(0).text, "b");

  // A prologue that cannot be read (here a directory) is reported the same way.
  console_.ClearOutput();
  mkdir((dir_ + "/DIR.PDF").c_str(), 0755);
  setenv("VESKOR_PROLOGUE", (dir_ + "/DIR.PDF").c_str(), 1);
  Printer other(console_);
  Setup(other);
  Report(other, "A", {"a"});
  Report(other, "B", {"b"});
  EXPECT_EQ(console_.Output(), "Page prologue file " + dir_ + "/DIR.PDF cannot be read - printing without it\n");
}

TEST_F(PrinterTest, PrologueComesFromTheFirstPlaceThatHasIt) {
  const std::string config_prologue = OtherPlaces()[1];
  ASSERT_EQ(mkdir(config_.c_str(), 0755), 0);
  ASSERT_EQ(mkdir((config_ + "/veskor").c_str(), 0755), 0);
  WriteAll(config_prologue, "CONFIG");
  struct Case {
    const char* label;
    bool own;  // VESKOR_PROLOGUE names a file that is there
  } cases[] = {{"VESKOR_PROLOGUE missing: the configuration's", false}, {"VESKOR_PROLOGUE there: its own", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    if (c.own) WriteAll(prologue_, "OWN");
    unlink(device_.c_str());
    Printer printer(console_);
    Setup(printer);
    EXPECT_EQ(printer.PrologueFileName, c.own ? prologue_ : config_prologue);
    Report(printer, "A", {"a"});
    EXPECT_TRUE(ReadAll(device_).starts_with(E + "E" + (c.own ? "OWN" : "CONFIG") + E + "*p604Y"));
    EXPECT_EQ(console_.Output(), "");
  }
}

TEST(ProloguePlaces, InOrderOfTheEnvironment) {
  using Places = std::vector<std::string>;
  struct Case {
    const char *program, *prologue, *config_home, *home;
    Places places;
  } cases[] = {
      {"/usr/bin/veskor",
       nullptr,
       nullptr,
       "/home/ann",
       {"/usr/bin/veskor.PDF", "/home/ann/.config/veskor/veskor.PDF", "/etc/veskor/veskor.PDF"}},
      {"/usr/bin/veskor",
       "/srv/p.pcl",
       "/cfg",
       "/home/ann",
       {"/srv/p.pcl", "/usr/bin/veskor.PDF", "/cfg/veskor/veskor.PDF", "/etc/veskor/veskor.PDF"}},
      // Empty or relative: as if unset; a trailing "/" makes no double one.
      {"/usr/bin/veskor",
       "",
       "",
       "/home/ann/",
       {"/usr/bin/veskor.PDF", "/home/ann/.config/veskor/veskor.PDF", "/etc/veskor/veskor.PDF"}},
      {"/usr/bin/veskor",
       nullptr,
       "cfg",
       "/home/ann",
       {"/usr/bin/veskor.PDF", "/home/ann/.config/veskor/veskor.PDF", "/etc/veskor/veskor.PDF"}},
      {"/usr/bin/veskor",
       nullptr,
       "/cfg/",
       nullptr,
       {"/usr/bin/veskor.PDF", "/cfg/veskor/veskor.PDF", "/etc/veskor/veskor.PDF"}},
      // No configuration directory to be had: beside the program and /etc only.
      {"/opt/dos/VESKOR.EXE", nullptr, nullptr, "", {"/opt/dos/VESKOR.PDF", "/etc/veskor/VESKOR.PDF"}},
      {"veskor", nullptr, nullptr, nullptr, {"veskor.PDF", "/etc/veskor/veskor.PDF"}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ProloguePlaces(c.program, c.prologue, c.config_home, c.home), c.places) << c.program;
}

TEST_F(PrinterTest, DeviceIsAppendedToAndClosedAfterEveryPage) {
  WriteAll(device_, "earlier");
  Printer printer(console_);
  Setup(printer);
  printer.PageTitle = "A";
  PrintPageHeader(printer, printer.PageTitle, printer.PageSubline);
  EXPECT_GE(printer.Device, 0);
  PageEnd(printer);
  EXPECT_EQ(printer.Device, -1);
  std::string stream = ReadAll(device_);
  EXPECT_TRUE(stream.starts_with("earlier" + E + "E"));
  EXPECT_TRUE(stream.ends_with(kPageEndBytes));
}

TEST_F(PrinterTest, PagesOfADeviceNotReadyAreDropped) {
  struct Case {
    std::string device;
  };
  const Case cases[] = {{"/dev/wkprn-no-such-printer"}, {dir_ + "/no/such/dir/printer"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.device);
    setenv("VESKOR_PRINTER", c.device.c_str(), 1);
    console_.ClearOutput();
    Printer printer(console_);
    Setup(printer);
    std::vector<std::string> lines(50, "x");
    Report(printer, "A", lines);
    struct stat st;
    EXPECT_NE(stat(c.device.c_str(), &st), 0);
    EXPECT_EQ(errno, ENOENT);
    // Both pages of the report tried the device; the counters ran on.
    EXPECT_EQ(console_.Output(), "Error writing to print device\nError writing to print device\n");
    EXPECT_EQ(printer.PageNumber, 3);
    EXPECT_EQ(printer.Device, -1);
  }
}

TEST_F(PrinterTest, FailedWriteEndsTheRun) {
  setenv("VESKOR_PRINTER", "/dev/full", 1);
  Printer printer(console_);
  Setup(printer);
  try {
    Report(printer, "A", {"a"});
    ADD_FAILURE() << "no run end";
  } catch (const RunEnd& end) {
    EXPECT_EQ(end.exit_code, ENOSPC);
    EXPECT_EQ(end.lines, std::vector<std::string>{IoFailureText(ENOSPC, "/dev/full")});
  }
}

TEST_F(PrinterTest, SetupNamesPrologueAndDevice) {
  unsetenv("VESKOR_PROLOGUE");
  unsetenv("VESKOR_PRINTER");
  Printer printer(console_);
  printer.PageTitle = "left over";
  printer.PageNumber = 9;
  printer.PrintLineNo = 4;
  PrinterSetup(printer);
  char self[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  ASSERT_GT(n, 0);
  std::string want = PrologueNameFor(std::string(self, static_cast<std::size_t>(n)));
  EXPECT_EQ(printer.PrologueFileName, want);
  EXPECT_EQ(console_.Output(), want + "\n");
  EXPECT_EQ(printer.DevicePath, "/dev/lp0");
  EXPECT_EQ(printer.PageTitle, "");
  EXPECT_EQ(printer.PageNumber, 1);
  EXPECT_EQ(printer.PrintLineNo, 0);
}

TEST(PrologueName, FollowsTheProgramPath) {
  struct Case {
    const char* program;
    const char* prologue;
  };
  const Case cases[] = {
      {"/opt/dos/VESKOR.EXE", "/opt/dos/VESKOR.PDF"},
      {"/usr/local/bin/veskor", "/usr/local/bin/veskor.PDF"},
      {"build/veskor", "build/veskor.PDF"},
      {"/home/a.bcd/veskor", "/home/a.bcd/veskor.PDF"},
      {"/x/veskor.sh", "/x/veskor.sh.PDF"},
      {"/x/veskor.bin", "/x/veskor.PDF"},
      {"/x/a..b", "/x/a..b.PDF"},
  };
  for (const Case& c : cases) EXPECT_EQ(PrologueNameFor(c.program), c.prologue) << c.program;
}

}  // namespace
}  // namespace veskor
