// Tests of the log line rules: month names, TextBetween, the dispatch phrases,
// SplitAddress, the host of the header line and the date lines with their console
// echo and period texts.
#include "msglog/log_lines.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "base/day_numbers.h"
#include "base/text_ops.h"
#include "platform/recording_console.h"

namespace veskor {
namespace {

TEST(MonthNumber, ExactThreeLetterNames) {
  struct Case {
    const char* name;
    int want;
  } cases[] = {{"Jan", 1}, {"Feb", 2}, {"Jun", 6},  {"Sep", 9}, {"Dec", 12}, {"jan", 0},
               {"JAN", 0}, {"Ja", 0},  {"Janu", 0}, {"", 0},    {"Xyz", 0}};
  for (const Case& c : cases) EXPECT_EQ(MonthNumber(c.name), c.want) << c.name;
}

TEST(TextBetween, CutsBetweenMarkersWithoutSeparators) {
  struct Case {
    const char* start;
    const char* end;
    const char* second_end;
    const char* line;
    const char* want;
  } cases[] = {
      {"host", "(S", "\xB2", "Mail from host HUB2 (S123)", "HUB2"},
      {"host", "(S", "\xB2", "Mail from host HUB2 \xB2 waiting", "HUB2"},  // second end marker
      {"host", "(S", "\xB2", "Mail from host HUB2", ""},                   // neither end marker
      {"host", "queue", "\xB2", "Mail from host HQ01 queue", "HQ01"},
      {"Size", "bytes", "", "Message Size 1000 bytes, 2 Attach", "1000"},
      {"ytes,", "Attach", "", "Message Size 1000 bytes, 2 Attach", "2"},
      {"Size", "bytes", "", "Message Size 1000", ""},  // an empty second end never matches
      {"zzz", "end", "", "abcdef end", "def"},         // absent start counts as position 0
      {"host", "(S", "", "(S host X", ""},             // end before start: negative length
      {"host", "(S", "", "host(S", ""},
      {"Size", "bytes", "", "Size  bytes", ""},
      {"Size", "bytes", "", "Size bytes", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(TextBetween(c.start, c.end, c.second_end, c.line), c.want) << c.line;
}

TEST(SplitAddress, TakesUserAndHostByTheLineForm) {
  struct Case {
    const char* marker;
    const char* line;
    const char* log_host;
    const char* user;
    const char* host;
  } cases[] = {
      // "@" form: the host follows the "@" and stops at ":" or a blank.
      {"Message from", "Message from jones@hq01: hello", "HUB1", "JONES", "HQ01"},
      {"Message from", "Message from jones@:hq01:x y", "HUB1", "JONES", "HQ01"},  // leading ":" skipped
      {"Message from", "Message from Jones@Hq01 next", "HUB1", "JONES", "HQ01"},
      // The character after the "@" is taken even when it is a blank; the host ends
      // at the line's end, and is empty when nothing but ":" follows the "@".
      {"Message from", "Message from ann@ hq y", "HUB1", "ANN", "HQ"},
      {"Message from", "Message from ann@h", "HUB1", "ANN", "H"},
      {"Message from", "Message from ann@", "HUB1", "ANN", ""},
      {"Message from", "Message from ann@:", "HUB1", "ANN", ""},
      {"Message from", "Message from ann@::x", "HUB1", "ANN", ""},
      {" to  ", "    to   fred@hub2", "HUB1", "FRED", "HUB2"},
      {" ->", "   -> carol@hub3 Unreachable host", "HUB1", "CAROL", "HUB3"},
      {"from", "Routing msg from ann@hub1", "HUB1", "ANN", "HUB1"},
      // A marker that starts with blanks counts only where all its blanks are there.
      {" ->", "a->b@x -> ann@hub4", "HUB1", "ANN", "HUB4"},
      {" to  ", "into  to   bob@hub2", "HUB1", "BOB", "HUB2"},
      {" to  ", "to   x to   eve@hub5", "HUB1", "EVE", "HUB5"},
      // Only a..z change case: "`", "{" and bytes above 7Fh stay as they are.
      {"Message from", "Message from a`z{\xE1@hq", "HUB1", "A`Z{\xE1", "HQ"},
      // The 8-character cut of both parts.
      {"Message from", "Message from verylonguser@averylonghost", "HUB1", "VERYLONG", "AVERYLON"},
      // "." form: the user ends at the next "."; the host is the log's host.
      {"Message from", "Message from smith.dept", "HUB1", "SMITH", "HUB1"},
      {"Message from", "Message from smith.dept", "hub1", "SMITH", "HUB1"},
      {"Message from", "Message from smith.dept", "a long hub name", "SMITH", "A LONG H"},
      // Any "." in the line makes it "." separated, even after an "@" address.
      {"Message from", "Message from jones@hq01 (re. lunch)", "HUB1", "JONES@HQ", "HUB1"},
      // ":" form (no "." and no "@"): the word before the first ":".
      {"Message from", "Message from  alice: x", "HUB1", "ALICE", "HUB1"},
      {"Message from", "bob:", "HUB1", "BOB", "HUB1"},
      {"Message from", ":x", "HUB1", "", "HUB1"},
      // The separator right after the marker: an empty user.
      {"Message from", "Message from .", "HUB1", "", "HUB1"},
      // The marker at the very end of the line: an empty user.
      {"Message from", "x.Message from", "HUB1", "", "HUB1"},
      // An "@" only before the marker: no host follows the user.
      {"Message from", "a@b Message from zed", "HUB1", "ZED", ""},
      // A separator before the marker and another after it: the one after counts.
      {"Message from", "a@b Message from cy@dz", "HUB1", "CY", "DZ"},
      {"Message from", "a.b Message from cy.dz", "HUB1", "CY", "HUB1"},
      {"Message from", "Message from.cy.dz", "HUB1", "CY", "HUB1"},  // the first "." is the one skipped
  };
  for (const Case& c : cases) {
    std::string user = "PREV", host = "PHOST";
    SplitAddress(c.marker, c.line, c.log_host, user, host);
    EXPECT_EQ(user, c.user) << c.line;
    EXPECT_EQ(host, c.host) << c.line;
  }
}

TEST(SplitAddress, EveryByteChangesCaseOnlyFromAToZ) {
  // Each byte value at each of the 8 places, among neighbours at the edges of the
  // a..z range and above 7Fh: the part is upper-cased one byte at a time.
  const std::string around = "a{`z\xFF\x80Zq";
  for (int value = 0; value < 256; ++value) {
    const char b = static_cast<char>(value);
    if (b == ' ' || b == '.' || b == '@' || b == ':') continue;  // these shape the line
    for (std::size_t place = 0; place < around.size(); ++place) {
      std::string text = around;
      text[place] = b;
      std::string expected = text;
      for (char& c : expected)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
      std::string user, host;
      SplitAddress("Message from", "Message from " + text + "@h", "HUB1", user, host);
      EXPECT_EQ(user, expected) << "byte " << value << " at " << place;
    }
  }
}

TEST(SplitAddress, LineWithoutAddressKeepsPreviousValues) {
  struct Case {
    const char* marker;
    const char* line;
  } cases[] = {
      {"Message from", "Message from nobody"},  // none of ".", "@", ":"
      {"Message from", "Note: bob@hub2"},       // "@" form without the marker
      {"Message from", "Routing of x.y"},       // "." form without the marker
      {" to  ", ""},
      {" ->", "x->y@hub2"},  // "->" without the blank before it
      {"", "ann@hub2"},      // an empty marker is never found
  };
  for (const Case& c : cases) {
    std::string user = "PREV", host = "PHOST";
    SplitAddress(c.marker, c.line, "HUB1", user, host);
    EXPECT_EQ(user, "PREV") << c.line;
    EXPECT_EQ(host, "PHOST") << c.line;
  }
}

TEST(LinePhrases, FindWhatContainsFinds) {
  // Each phrase at the start, the end, across the 16-byte pieces and cut short by
  // the line's end, among decoys that share its first bytes, in lines of every
  // length up to 70: the bits must be the answers of Contains, phrase by phrase.
  const std::pair<const char*, unsigned> phrases[] = {
      {"* ", kDatePhrase},
      {"Stop:", kStopPhrase},
      {"Mail from host", kMailFromHostPhrase},
      {"Message from", kMessageFromPhrase},
      {"Routing messages:", kRoutingMessagesPhrase},
      {"Internet connection", kInternetPhrase},
      {"Call to", kCallToPhrase},
  };
  auto expected = [&](std::string_view line) {
    unsigned bits = 0;
    for (const auto& [phrase, bit] : phrases)
      if (Contains(line, phrase)) bits |= bit;
    return bits;
  };
  std::vector<std::string> lines = {"",
                                    "*",
                                    "* ",
                                    "**",
                                    "S",
                                    "Stop",
                                    "Stop:",
                                    "Mail from hos",
                                    "MMessage from",
                                    "Message fro",
                                    "Routing messages",
                                    "Internet connectio",
                                    "Call t",
                                    "CCall to",
                                    "* 04-Jan-93 00:00:31  Incoming call from DOCKS",
                                    "* 04-Jan-93 00:09:21  Call to WEBGATE",
                                    "  Mail from host DOCKS (Session 8017)",
                                    "*  Stop: MHS",
                                    "\xFF* \x80"
                                    "Call to\x01"};
  const std::string decoys = "MSRIC*aeo M";
  for (const auto& [phrase, bit] : phrases) {
    for (std::size_t before = 0; before <= 40; ++before) {
      std::string pad;
      for (std::size_t i = 0; i < before; ++i) pad += decoys[i % decoys.size()];
      lines.push_back(pad + phrase);
      lines.push_back(pad + phrase + "x");
      lines.push_back(pad + std::string(phrase).substr(0, std::strlen(phrase) - 1));  // cut short
      lines.push_back(pad + phrase + pad);
    }
  }
  std::mt19937 random(11);
  for (int i = 0; i < 2000; ++i) {
    std::string line;
    const std::size_t size = random() % 70;
    while (line.size() < size) {
      if (random() % 4 == 0)
        line += phrases[random() % 7].first;
      else
        line += static_cast<char>(random() % 256);
    }
    lines.push_back(line);
  }
  for (const std::string& line : lines) EXPECT_EQ(LinePhrases(line), expected(line)) << line;
}

TEST(HostLineName, TextAfterTheQuoteWithoutTheLastTwoCharacters) {
  struct Case {
    const char* line;
    const char* want;
  } cases[] = {
      {"[Host \"HUB1\"]", "HUB1"},
      {"[Host \"HUB1\"", "HUB"},  // no closing bracket
      {"   [Host \"hub one\"]", "hub one"},
      {"[Host \"\"]", ""},
      {"[Host \"", ""},
      {"[Host HUB1]", ""},  // no double quote after "[Host "
      {"Host \"HUB1\"]", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(HostLineName(c.line), c.want) << c.line;
}

class ParseLogDateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    run_.opt.StartDay = DateToDay("01/01/95", false);
    run_.opt.EndDay = DateToDay("31/01/95", false);
  }
  platform::RecordingConsole console_;
  struct {
    RunOptions opt;
    ReaderState rd;
  } run_;
};

TEST_F(ParseLogDateTest, DateLinesSetRecordDayOrLeaveIt) {
  const int32_t kBefore = 4242;
  struct Case {
    const char* line;
    int32_t day;  // expected RecordDay; kBefore when unchanged
    const char* shown;
  } cases[] = {
      {"* 05-Jan-95 14:30:12 Mail", JulianDay(1, 5, 95), "5/1/95 at 14:30\n"},
      {"*  5-Jan-95 09:05", JulianDay(1, 5, 95), "5/1/95 at 09:05\n"},
      {"* 28-Feb-95 23:59", JulianDay(2, 28, 95), "28/2/95 at 23:59\n"},
      {"* 05-Xyz-95 14:30", kBefore, ""},  // unknown month
      {"* 05-jan-95 14:30", kBefore, ""},  // month case matters
      {"* xx-Jan-95 14:30", kBefore, "\aDate parse error\n"},
      {"* 5 -Jan-95 14:30", kBefore, "\aDate parse error\n"},         // trailing blank in the day
      {"* 05-Jan-9x 14:30", kBefore, ""},                             // unreadable year
      {"* 05-Jan-+5 14:30", JulianDay(1, 5, 5), "5/1/5 at 14:30\n"},  // a sign reads too
      {"* -5-Jan-95 14:30", kBefore, "\aDate parse error\n"},         // the day is "* "
      {"* 05-Jan-", kBefore, ""},                                     // no year at all
      {"* no date here 14:30", kBefore, ""},                          // no "-"
      {"-", kBefore, "\aDate parse error\n"},
  };
  for (const Case& c : cases) {
    run_.rd.RecordDay = kBefore;
    console_.ClearOutput();
    ParseLogDate(console_, run_.opt, run_.rd, c.line);
    EXPECT_EQ(run_.rd.RecordDay, c.day) << c.line;
    EXPECT_EQ(console_.Output(), c.shown) << c.line;
  }
}

TEST_F(ParseLogDateTest, PeriodTextsFollowDatesInsideTheWindow) {
  ParseLogDate(console_, run_.opt, run_.rd, "* 30-Dec-94 10:00");  // before the window
  EXPECT_EQ(run_.rd.PeriodStartDate, "");
  ParseLogDate(console_, run_.opt, run_.rd, "* 02-Jan-95 08:15:00");
  ParseLogDate(console_, run_.opt, run_.rd, "* 03-Jan-95 11:45:00");
  ParseLogDate(console_, run_.opt, run_.rd, "* 01-Feb-95 12:00");  // after the window: no period change
  EXPECT_EQ(run_.rd.PeriodStartDate, "02-Jan-95");
  EXPECT_EQ(run_.rd.PeriodStartTime, "08:15");
  EXPECT_EQ(run_.rd.PeriodEndDate, "03-Jan-95");
  EXPECT_EQ(run_.rd.PeriodEndTime, "11:45");
  EXPECT_EQ(run_.rd.RecordDay, JulianDay(2, 1, 95));
}

TEST_F(ParseLogDateTest, LinesOfAnyBytesNeverReadOutside) {
  // Every length of a date line and a line of every byte value.
  const std::string date = "* 05-Jan-95 14:30:12";
  for (std::size_t n = 0; n <= date.size(); ++n) ParseLogDate(console_, run_.opt, run_.rd, date.substr(0, n));
  std::string bytes;
  for (int b = 0; b < 256; ++b) bytes += static_cast<char>(b);
  ParseLogDate(console_, run_.opt, run_.rd, bytes);
  std::string user, host;
  SplitAddress("Message from", bytes, "HUB1", user, host);
  EXPECT_LE(user.size(), 8u);
  EXPECT_LE(host.size(), 8u);
  // No "host" and no "(S" in the line: from position 5 up to two before the 0xB2.
  EXPECT_EQ(TextBetween("host", "(S", "\xB2", bytes), bytes.substr(4, 0xB2 - 5));
}

}  // namespace
}  // namespace veskor
