// Texts of the reports to look at: CSV quoting (RFC 4180), HTML escaping, code page
// 437 to UTF-8, file names in links, dates.
#include "report/web_text.h"

#include <gtest/gtest.h>

#include "base/day_numbers.h"

namespace veskor {
namespace {

TEST(WebText, CsvFieldsAreQuotedOnlyWhenTheyMustBe) {
  const struct {
    std::string field, want;
  } cases[] = {
      {"plain", "plain"},
      {"", ""},
      {"12.5", "12.5"},
      {"a,b", "\"a,b\""},
      {"say \"hi\"", "\"say \"\"hi\"\"\""},
      {"\"", "\"\"\"\""},
      {"two\r\nlines", "\"two\r\nlines\""},
      {"line\nbreak", "\"line\nbreak\""},
      {"cr\ronly", "\"cr\ronly\""},
      {" spaced ", " spaced "},
      {"M\x81ller", "M\xC3\xBCller"},                    // u with diaeresis, as UTF-8
      {"\x84,\"\xC4", "\"\xC3\xA4,\"\"\xE2\x94\x80\""},  // converted and quoted
  };
  for (const auto& c : cases) EXPECT_EQ(CsvField(c.field), c.want) << c.field;
  EXPECT_EQ(CsvRow({"Host", "a,b", "3"}), "Host,\"a,b\",3\r\n");
  EXPECT_EQ(CsvRow({""}), "\r\n");
}

TEST(WebText, HtmlEscapesMarkupAndConvertsCodePage437) {
  EXPECT_EQ(HtmlText("<b>&\"x\"'</b>"), "&lt;b&gt;&amp;&quot;x&quot;&#39;&lt;/b&gt;");
  EXPECT_EQ(HtmlText("A&amp;"), "A&amp;amp;");
  EXPECT_EQ(HtmlText("\xC4\xC4"), "\xE2\x94\x80\xE2\x94\x80");  // the rule of the error log
  EXPECT_EQ(HtmlText(std::string("\x01\x7F", 2)), "\xE2\x98\xBA\xE2\x8C\x82");
  EXPECT_EQ(Utf8Text("x<y"), "x<y");
  EXPECT_EQ(Utf8Text("\xE1"), "\xC3\x9F");  // sharp s
}

TEST(WebText, FileNamesInLinks) {
  EXPECT_EQ(UrlPart("NORTH-CALLLOG.CSV"), "NORTH-CALLLOG.CSV");
  EXPECT_EQ(UrlPart("A#B C%?\"<"), "A%23B%20C%25%3F%22%3C");
  EXPECT_EQ(UrlPart("\x84.HTM"), "%C3%A4.HTM");
}

TEST(WebText, NumbersAndDates) {
  EXPECT_EQ(Decimal(0), "0");
  EXPECT_EQ(Decimal(-42), "-42");
  EXPECT_EQ(Decimal(INT64_MIN), "-9223372036854775808");
  EXPECT_EQ(DayText(JulianDay(1, 4, 93)), "04/01/93");
  EXPECT_EQ(DayText(JulianDay(12, 31, 5)), "31/12/05");
  EXPECT_EQ(DayText(JulianDay(2, 29, 2000)), "29/02/2000");
  EXPECT_EQ(DayText(kNoDate), "");
}

}  // namespace
}  // namespace veskor
