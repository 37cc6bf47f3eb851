// The markup of report lines and the column helpers.
#include "report/report_lines.h"

#include <gtest/gtest.h>

#include <string>

namespace veskor {
namespace {

TEST(Markup, MarksAreTakenOffOnlyInOrder) {
  // In "~10=----" the count is characters 2 and 3, the repeat character is the fourth, and only
  // what follows is text. A count may start with a blank (" 8"); "xx" gives 0, but the mark is
  // still taken off.
  struct Case {
    const char* in;
    const char* text;
    bool no_printer, small, no_sheet, single, repeat;
    int count;
    char ch;
  } cases[] = {
      {"plain", "plain", false, false, false, false, false, 0, 0},
      {"` ", " ", true, false, false, false, false, 0, 0},
      {"`", "", true, false, false, false, false, 0, 0},
      {"%!note", "note", false, true, false, true, false, 0, 0},
      {"`.!saved", "saved", true, false, true, true, false, 0, 0},
      {"~10=----", "----", false, false, false, false, true, 10, '='},
      {"~ 8=--", "--", false, false, false, false, true, 8, '='},
      {"~xx=ab", "ab", false, false, false, false, true, 0, '='},
      {"~10#", "", false, false, false, false, true, 10, '#'},
      {"`!~ 2=x", "x", true, false, false, true, true, 2, '='},
      {"%`late", "`late", false, true, false, false, false, 0, 0},  // backquote after "%" stays
      {"!`keep", "`keep", false, false, false, true, false, 0, 0},  // backquote after "!" stays
      {".%x", "%x", false, false, true, false, false, 0, 0},
  };
  for (const Case& c : cases) {
    ReportLine line = ParseMarkup(c.in);
    SCOPED_TRACE(c.in);
    EXPECT_EQ(line.Text, c.text);
    EXPECT_EQ(line.NoPrinter, c.no_printer);
    EXPECT_EQ(line.SmallPrint, c.small);
    EXPECT_EQ(line.NoWorksheet, c.no_sheet);
    EXPECT_EQ(line.SingleLabel, c.single);
    EXPECT_EQ(line.Repeat, c.repeat);
    EXPECT_EQ(line.RepeatCount, c.count);
    if (c.repeat) {
      EXPECT_EQ(line.RepeatChar, c.ch);
    }
  }
  // The cut to 255 comes before the marks are taken off, so 300 characters starting with "!" would
  // leave 254 of text.
  EXPECT_EQ(ParseMarkup(std::string(300, 'a')).Text.size(), 255u);
}

TEST(ColumnHelpers, AlignAndAdd) {
  // Nothing is left after trimming, so a "0" stands in, behind five blanks.
  EXPECT_EQ(RightAlign("   ", 6), "     0");
  EXPECT_EQ(RightAlign("12  ", 5), "   12");
  EXPECT_EQ(RightAlign("1234567", 3), "1234567");
  EXPECT_EQ(LeftAlign("AB", 4), "AB  ");
  EXPECT_EQ(LeftAlign("ABCDE", 4), "ABCDE");
  // The minus sign counts towards the width.
  EXPECT_EQ(IntText(-5, 3), " -5");
  EXPECT_EQ(IntText(1234567, 3), "1234567");
  int64_t total = 1;
  AddFieldValue(total, "12  ");
  EXPECT_EQ(total, 13);
  // None of these three parses as one number, so the total stays at 13.
  AddFieldValue(total, "1 2");
  AddFieldValue(total, "");
  AddFieldValue(total, "x");
  EXPECT_EQ(total, 13);
  // Leading blanks are accepted, and a negative value lowers the total: 13 - 3 = 10.
  AddFieldValue(total, "  -3");
  EXPECT_EQ(total, 10);
}

}  // namespace
}  // namespace veskor
