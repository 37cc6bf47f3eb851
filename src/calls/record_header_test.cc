// Tests of the comma-field scanner, the record-file header, day names and times.
#include "calls/record_header.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "base/run_end.h"
#include "platform/recording_console.h"

namespace veskor {
namespace {

TEST(MinutesToTime, Cases) {
  struct Case {
    const char* in;
    const char* want;
  } cases[] = {
      {"480", "08:00"}, {"605", "10:05"}, {"0", "00:00"},      {"1439", "23:59"}, {"59", "00:59"},
      {"60", "01:00"},  {" 75", "01:15"}, {"75 ", "N/A"},      {"", "N/A"},       {"480,", "N/A"},
      {"abc", "N/A"},   {"+90", "01:30"}, {"32767", "546:07"}, {"32768", "N/A"},  {"-75", "-1:-15"},
  };
  for (const Case& c : cases) EXPECT_EQ(MinutesToTime(c.in), c.want) << "'" << c.in << "'";
}

TEST(DayName, DigitsAndOthers) {
  const char* names[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
  for (int d = 0; d < 7; ++d) EXPECT_EQ(DayName(static_cast<char>('1' + d)), names[d]);
  for (char c : {'0', '8', 'x', ' ', '\0'}) EXPECT_EQ(DayName(c), "Unknown day") << int(c);
}

// Cutting a line at the commas FindCommas finds gives the fields CutField takes off
// the front one by one, with the same rest, whatever the line and however many
// commas are asked for; where the line has fewer, FindCommas finds all there are.
// The lines put commas and blanks in the sixteen-byte blocks, the eight-byte words
// after them and the bytes at the end.
TEST(FindCommas, CutsAsCutFieldDoes) {
  const std::string lines[] = {
      "",
      ",",
      ",,,,,,,,,,,,,,,,,,,,",
      "3,537B,00A7C41D,1,O,1325,0,0",
      "1,3,04/01/93,0,A,537A,WEBGATE,68841,2,0,76,0,0,3,0,0",
      "  a b  , c,,d  ,   ,x",
      "1234567,",                                   // a comma at the end of the first word
      "12345678,9",                                 // at the start of the second
      "1234567,,9abcdef,",                          // two across the boundary, one at 16
      "1234567, ,9abcdef,x ",                       // a blank field after the first word
      "1,2,3,4,5 ,6",                               // a blank in the bytes after the last word
      "abcdefghijklmno,,efghijk,,mnopqr,,stuvwxy",  // commas on both sides of 16, 24 and 32
      "abcdefghijklmnopqrstuvw ,x",                 // a blank in the word after the first sixteen bytes
      "a\xAC,b\x2C\xAC"
      "c,\x0C,",  // ACh and 0Ch differ from a comma in one bit
      std::string(255, 'x'),
      std::string(200, ' ') + "," + std::string(30, 'y') + ",z",
      std::string(255, ','),
  };
  for (const std::string& line : lines) {
    for (std::size_t most : {0u, 1u, 7u, 15u, 300u}) {
      std::vector<uint32_t> commas(most + 16);
      bool blanks = true;
      const std::size_t found = FindCommas(line, most, commas.data(), blanks);
      std::string_view rest = line, cut;
      std::size_t begin = 0, cuts = 0;
      for (; cuts < most && CutField(rest, cut); ++cuts) {
        ASSERT_LT(cuts, found) << '"' << line << "\" " << most;
        EXPECT_EQ(FieldBetween(line, begin, commas[cuts]), cut) << '"' << line << "\" " << cuts;
        // No blank seen: the field is all the text up to its comma.
        if (!blanks) {
          EXPECT_EQ(line.substr(begin, commas[cuts] - begin), cut) << '"' << line << "\" " << cuts;
        }
        begin = commas[cuts] + 1;
        EXPECT_EQ(std::string_view(line).substr(begin), rest) << '"' << line << "\" " << cuts;
      }
      EXPECT_EQ(found, cuts) << '"' << line << "\" " << most;
      if (found > 0 && line.substr(0, commas[found - 1]).find(' ') != std::string::npos) {
        EXPECT_TRUE(blanks) << '"' << line << "\" " << most;
      }
    }
  }
}

class HeaderTest : public ::testing::Test {
 protected:
  platform::RecordingConsole console_;
  std::string hub_;
};

TEST_F(HeaderTest, NextFieldTakesTrimmedFieldsOffTheFront) {
  std::string line = "  a b  , c,,d";
  std::string field = "old";
  NextField(console_, line, field);
  EXPECT_EQ(field, "a b");
  EXPECT_EQ(line, " c,,d");
  NextField(console_, line, field);
  EXPECT_EQ(field, "c");
  NextField(console_, line, field);
  EXPECT_EQ(field, "");
  EXPECT_EQ(line, "d");
  EXPECT_EQ(console_.Output(), "");
}

TEST_F(HeaderTest, NextFieldWithoutCommaReportsAndChangesNothing) {
  std::string line = " last ";
  std::string field = "kept";
  NextField(console_, line, field);
  EXPECT_EQ(field, "kept");
  EXPECT_EQ(line, " last ");
  EXPECT_EQ(console_.Output(), "\aERROR: parsing line ( last ).");
}

TEST_F(HeaderTest, HeaderLinesAndHubName) {
  struct Case {
    const char* line;
    const char* hub;
    const char* console;
  } cases[] = {
      {"0,NORTH.C00,NORTH,1234,2,04/01/93,480", "NORTH",
       "Call Record Log File [NORTH.C00]\nHOST    : NORTH  (Serial No. 1234)\nAs From : Monday 04/01/93 at 08:00\n"},
      // Trailing comma after the time: the time keeps it.
      {"0 , X.T01 , SOUTH , 9 , 1 , 03/01/93 , 605,", "SOUTH",
       "Transfer Record Log File [X.T01]\nHOST    : SOUTH  (Serial No. 9)\nAs From : Sunday 03/01/93 at N/A\n"},
      // Neither ".C" nor ".T": the kind word is one blank; day 7x is Saturday.
      {"0,LOGFILE,EAST,77,7x,09/01/93, 75", "EAST",
       "  Record Log File [LOGFILE]\nHOST    : EAST  (Serial No. 77)\nAs From : Saturday 09/01/93 at 01:15\n"},
      // ".C" is searched for in the whole line, case-sensitively.
      {"0,a.c,b.C,1,9,d,0", "b.C",
       "Call Record Log File [a.c]\nHOST    : b.C  (Serial No. 1)\nAs From : Unknown day d at 00:00\n"},
      // ".C" anywhere wins over ".T".
      {"0,X.T00,HUB.CO,1,1,03/01/93,0", "HUB.CO",
       "Call Record Log File [X.T00]\nHOST    : HUB.CO  (Serial No. 1)\nAs From : Sunday 03/01/93 at 00:00\n"},
  };
  for (const Case& c : cases) {
    console_.ClearOutput();
    std::string line = c.line;
    ReadRecordHeader(console_, line, hub_);
    EXPECT_EQ(hub_, c.hub) << c.line;
    EXPECT_EQ(console_.Output(), c.console) << c.line;
  }
}

TEST_F(HeaderTest, MissingFieldsRepeatThePreviousField) {
  // Only three commas: fields 4 to 6 repeat field 3 and the time is what is left.
  std::string line = "0,F.C00,HUB,480";
  ReadRecordHeader(console_, line, hub_);
  EXPECT_EQ(hub_, "HUB");
  EXPECT_EQ(console_.Output(),
            "\aERROR: parsing line (480).\aERROR: parsing line (480).\aERROR: parsing line (480)."
            "Call Record Log File [F.C00]\nHOST    : HUB  (Serial No. HUB)\nAs From : Unknown day HUB at 08:00\n");
}

TEST_F(HeaderTest, FirstFieldOtherThanZeroAborts) {
  for (const char* line : {"1,F.C00,HUB,1,2,04/01/93,480", "00,F.C00,HUB,1,2,04/01/93,480", "", "0"}) {
    console_.ClearOutput();
    std::string header = line;
    hub_ = "before";
    try {
      ReadRecordHeader(console_, header, hub_);
      ADD_FAILURE() << "no abort for '" << line << "'";
    } catch (const RunEnd& end) {
      EXPECT_EQ(end.exit_code, kExitEarlyEnd);
      EXPECT_EQ(end.lines, std::vector<std::string>{"ERROR: file MHS Log File is invalid ... aborting."}) << line;
    }
    EXPECT_EQ(hub_, "before");
  }
}

}  // namespace
}  // namespace veskor
