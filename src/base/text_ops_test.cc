#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/day_numbers.h"
#include "base/run_end.h"
#include "base/text_ops.h"

namespace veskor {
namespace {

TEST(JulianDay, KnownDaysAndRange) {
  struct Case {
    int month, day, year;
    int32_t want;
  } cases[] = {
      {1, 1, 2000, 2451545}, {1, 1, 93, 1755029}, {1, 1, 90, 1753933}, {12, 31, 99, 1757584}, {3, 1, 0, 1721120},
      {1, 15, 0, -1},        {2, 15, 0, -1},      {2, 29, 0, 1721120}, {1, 1, 1993, 2448989},
  };
  for (const Case& c : cases)
    EXPECT_EQ(JulianDay(c.month, c.day, c.year), c.want) << c.day << "/" << c.month << "/" << c.year;
  // No validation: day 31 of February is 3 March, month 13 is January of the next year.
  EXPECT_EQ(JulianDay(2, 31, 93), JulianDay(3, 3, 93));
  EXPECT_EQ(JulianDay(13, 1, 93), JulianDay(1, 1, 94));
  // 15/03/00 is valid and lies before every date of the years 01 to 99.
  EXPECT_GT(JulianDay(3, 15, 0), 0);
  EXPECT_LT(JulianDay(3, 15, 0), JulianDay(1, 1, 1));
}

TEST(JulianDay, RangeEndsExactlyAtItsBounds) {
  // The dates one day inside and one day outside each end of the range.
  for (int32_t bound : {kFirstDay, kLastDay}) {
    int32_t y, m, d;
    DayToDate(bound, y, m, d);
    EXPECT_EQ(JulianDay(m, d, y), bound);
    // The day before the first and the day after the last, by day of month (day 0
    // and day 32 of a month count on as the rule counts them).
    const int32_t outside = bound == kFirstDay ? JulianDay(m, d - 1, y) : JulianDay(m, d + 1, y);
    EXPECT_EQ(outside, kOutOfRange) << bound;
    EXPECT_FALSE(IsDay(bound == kFirstDay ? bound - 1 : bound + 1));
    EXPECT_TRUE(IsDay(bound));
  }
  EXPECT_EQ(JulianDay(2, 28, 0), kOutOfRange);  // the last day before 1 March of the year 0
  EXPECT_EQ(JulianDay(3, 1, 0), kFirstDay);
  // Date texts outside the range are no dates, and none is written for them.
  EXPECT_EQ(DayToDateText(kFirstDay - 1), std::string(8, ' '));
  EXPECT_EQ(DayToDateText(kOutOfRange), std::string(8, ' '));
  EXPECT_EQ(DayToDateText(kNoDate), std::string(8, ' '));
  EXPECT_EQ(DayToDateText(kFirstDay), "00000301");
}

TEST(DayToDate, InvertsJulianDay) {
  for (int32_t n : {1721120, 1753933, 1755029, 1757584, 2451545, 2451604, 2415079, 3182030, 3182090, 25657575}) {
    int32_t y, m, d;
    DayToDate(n, y, m, d);
    EXPECT_EQ(JulianDay(m, d, y), n) << n << " -> " << y << "-" << m << "-" << d;
    EXPECT_GE(m, 1);
    EXPECT_LE(m, 12);
    EXPECT_GE(d, 1);
    EXPECT_LE(d, 31);
  }
  // A sweep over a few thousand years, including the 4000-year corrections.
  for (int32_t n = 1721120; n < 25657575; n += 997) {
    int32_t y, m, d;
    DayToDate(n, y, m, d);
    ASSERT_EQ(JulianDay(m, d, y), n) << n;
  }
}

TEST(DateToDay, WithoutHaltUsesConvertedParts) {
  struct Case {
    const char* text;
    int32_t want;
  } cases[] = {
      {"01/01/93", 1755029}, {"31/04/93", JulianDay(5, 1, 93)}, {"01/01/1993", JulianDay(1, 1, 19)},
      {"15/02/00", -1},      {"xx/01/93", JulianDay(1, 0, 93)}, {"", -1},
  };
  for (const Case& c : cases) EXPECT_EQ(DateToDay(c.text, false), c.want) << c.text;
}

TEST(DateToDay, HaltStopsOnMalformedDates) {
  for (const char* text : {"1/1/93", "00/01/93", "01/13/93", "-1/01/93", "32/01/93", "01/xx/93", "01/01/x3"}) {
    EXPECT_THROW(DateToDay(text, true), RunEnd) << text;
  }
  EXPECT_EQ(DateToDay("01/01/93", true), 1755029);
  EXPECT_EQ(DateToDay(" 1/ 1/93", true), 1755029);  // leading blanks are allowed
}

TEST(NumberConversion, FollowsTheProgramRules) {
  struct Case {
    const char* text;
    bool ok;
    int32_t value;
  } cases[] = {
      {"12", true, 12},         {"  12", true, 12},
      {"-5", true, -5},         {"+7", true, 7},
      {"12 ", false, 0},        {"", false, 0},
      {"1 2", false, 0},        {"x", false, 0},
      {"-", false, 0},          {"2147483647", true, 2147483647},
      {"2147483648", false, 0}, {"99999999999999999999", false, 0},
  };
  for (const Case& c : cases) {
    int32_t v = -99;
    EXPECT_EQ(ParseInt32(c.text, v), c.ok) << c.text;
    EXPECT_EQ(v, c.value) << c.text;
  }
  int16_t s;
  EXPECT_FALSE(ParseInt16("40000", s));
  uint16_t u;
  EXPECT_TRUE(ParseUInt16("65535", u));
  EXPECT_EQ(u, 65535);
  // The widest ranges: the limits themselves, and digits that would overflow 64 bits
  // (a wrapped value must not come back inside the range).
  int64_t w;
  EXPECT_TRUE(ParseInteger("-4611686018427387903", INT64_MIN / 2, INT64_MAX / 2, w));
  EXPECT_EQ(w, INT64_MIN / 2 + 1);
  EXPECT_FALSE(ParseInteger("4611686018427387904", INT64_MIN / 2, INT64_MAX / 2, w));
  EXPECT_FALSE(ParseInteger("18446744073709551621", INT64_MIN / 2, INT64_MAX / 2, w));
  EXPECT_FALSE(ParseInteger("000000000000000000000000018446744073709551621", INT64_MIN, INT64_MAX, w));
  EXPECT_TRUE(ParseInteger("0000000000000000000000000000000000042", INT64_MIN, INT64_MAX, w));
  EXPECT_EQ(w, 42);
}

// Counting up on the digits gives what converting does (the count read from the text
// without trailing blanks, 0 when unreadable, plus one, no wrap at any width, written
// left-aligned or right-aligned in the field), and takes the digit route for every
// plain count that still fits its field.
TEST(NumberConversion, CountUpOnTheDigitsAgreesWithConverting) {
  auto converted = [](std::string_view field, bool right_aligned) {
    int64_t count;
    ParseInteger(TrimRightView(field), 0, INT64_MAX, count);
    std::string digits = std::to_string(count + 1);
    std::string text =
        right_aligned ? std::string(field.size() - std::min(field.size(), digits.size()), ' ') + digits : digits;
    text.resize(field.size(), ' ');
    return text;
  };
  int digit_route = 0;
  for (bool right_aligned : {false, true}) {
    for (std::size_t width : {1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u, 9u, 16u, 17u}) {
      std::vector<std::string> fields;
      for (int64_t value : {0LL,
                            1LL,
                            8LL,
                            9LL,
                            10LL,
                            98LL,
                            99LL,
                            100LL,
                            999LL,
                            1234LL,
                            9999LL,
                            10000LL,
                            12345LL,
                            59999LL,
                            65529LL,
                            65534LL,
                            65535LL,
                            65536LL,
                            99999LL,
                            999999LL,
                            4294967295LL,
                            99999999999LL,
                            1234567890123456LL,
                            9999999999999999LL}) {
        std::string digits = std::to_string(value);
        if (digits.size() > width) continue;
        std::string blanks(width - digits.size(), ' ');
        fields.push_back(right_aligned ? blanks + digits : digits + blanks);
        fields.push_back(blanks + digits);  // the other layout
        fields.push_back(digits + blanks);
      }
      for (const char* odd : {"",   "0", "00",   "07",    "-1",   "+1",    " 1 ", "1 2", "x",   "12a",
                              "  ", "1", "\xB2", "4\xB2", "\xB1", "1\xB5", "1:",  "/1",  "1\t", "12 3"}) {
        std::string text = odd;
        if (text.size() > width) continue;
        fields.push_back(text + std::string(width - text.size(), ' '));
        fields.push_back(std::string(width - text.size(), ' ') + text);
      }
      // Something other than blanks before a right-aligned count.
      for (char first : {'1', 'x', '0'})
        if (width >= 2) fields.push_back(first + std::string(width - 2, ' ') + "1");
      for (const std::string& field : fields) {
        SCOPED_TRACE("[" + field + "] right-aligned " + std::to_string(right_aligned));
        std::string out(width, '?');
        if (IncrementedCountText(field, right_aligned, out.data())) {
          ++digit_route;
          EXPECT_EQ(out, converted(field, right_aligned));
        } else {
          EXPECT_EQ(out, std::string(width, '?'));  // untouched
          // A plain count in its layout is left alone only when one more outgrows it.
          const std::string_view digits = TrimRightView(field);
          const bool plain = !digits.empty() && digits.find_first_not_of("0123456789") == std::string_view::npos &&
                             (digits.size() == 1 || digits[0] != '0') && !right_aligned;
          if (plain && width <= 16) {
            EXPECT_EQ(digits.find_first_not_of('9'), std::string_view::npos);
          }
        }
      }
    }
  }
  // Plain counts in their layout take the digit route, all-nines growing a digit too.
  std::string out(9, '?');
  EXPECT_TRUE(IncrementedCountText("       99", true, out.data()));
  EXPECT_EQ(out, "      100");
  EXPECT_TRUE(IncrementedCountText("999   ", false, out.data()));
  EXPECT_EQ(out.substr(0, 6), "1000  ");
  EXPECT_TRUE(IncrementedCountText("65535 ", false, out.data()));
  EXPECT_EQ(out.substr(0, 6), "65536 ");
  EXPECT_TRUE(IncrementedCountText("   65535", true, out.data()));
  EXPECT_EQ(out.substr(0, 8), "   65536");
  EXPECT_FALSE(IncrementedCountText("999999", false, out.data()));  // 1000000 does not fit
  EXPECT_GT(digit_route, 100);
}

TEST(TextOps, TrimCaseCopyPos) {
  EXPECT_EQ(TrimLeft("\tab"), "\tab");
  EXPECT_EQ(TrimLeft("  ab "), "ab ");
  EXPECT_EQ(TrimRight("   "), "");
  EXPECT_EQ(TrimRight(" ab  "), " ab");
  EXPECT_EQ(UpperCase("ab1.z\x84\xE9"), "AB1.Z\x84\xE9");
  EXPECT_EQ(Copy("abcdef", 0, 2), "ab");
  EXPECT_EQ(Copy("abcdef", 5, 10), "ef");
  EXPECT_EQ(Copy("abcdef", 7, 1), "");
  EXPECT_EQ(Copy("abcdef", 2, -3), "");
  EXPECT_EQ(Pos("cd", "abcdcd"), 3);
  EXPECT_EQ(Pos("x", "abc"), 0);
}

TEST(TextOps, ReplaceControlBytesAtEveryPositionAndValue) {
  // Every byte value at every place of a text longer than two words, among bytes
  // next to the control range (a word test that borrows or carries wrongly shows here).
  for (std::size_t length : {1u, 7u, 8u, 9u, 17u}) {
    for (std::size_t at = 0; at < length; ++at) {
      for (int value = 0; value < 256; ++value) {
        std::string text(length, ' ');
        for (std::size_t i = 0; i < length; ++i) text[i] = "\x20\x7E\x80\xFF!"[i % 5];
        text[at] = static_cast<char>(value);
        std::string expected = text;
        if (value < 0x20 || value == 0x7F) expected[at] = kControlStandIn;
        ReplaceControlBytes(text);
        ASSERT_EQ(text, expected) << "length " << length << " at " << at << " value " << value;
      }
    }
  }
  std::string many(
      "a\x01"
      "b\x1F\x7F\0"
      "c\0",
      8);
  ReplaceControlBytes(many);
  EXPECT_EQ(many, "a?b???c?");
}

}  // namespace
}  // namespace veskor
