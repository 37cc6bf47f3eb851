// Tests of the field arithmetic: counts and sums read from a record buffer's field,
// worked on and written back, for every kind of stored text.
#include "worktables/field_arithmetic.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "base/run_end.h"
#include "base/text_ops.h"
#include "platform/recording_console.h"
#include "platform/scratch_dir.h"
#include "worktables/recording_kit_errors.h"
#include "worktables/work_tables.h"

namespace veskor {
namespace {

// Works on a CALL table made afresh in a scratch directory: its counts (N 6) and
// sums (N 9) are the usual fields.
class FieldArithmeticTest : public ::testing::Test {
 protected:
  void SetUp() override {
    OpenCallTables(tables_, false);
    tables_.CALL.Blank();
  }
  void TearDown() override {
    for (const auto& [number, detail] : kit_errors_.seen) ADD_FAILURE() << "kit error " << number << " " << detail;
  }
  kit::Table& call() { return tables_.CALL; }
  const std::string& Console() const { return console_.Output(); }

  platform::ScratchDir scratch_{"veskor-fields"};
  platform::RecordingConsole console_;
  kit::RecordingKitErrors kit_errors_;
  WorkTables tables_{kit_errors_};
};

TEST_F(FieldArithmeticTest, FieldInc) {
  struct Case {
    const char *stored, *want;
  } cases[] = {{"", "1"},      {"41", "42"},    {"65534", "65535"},  {"65535", "65536"}, {"abc", "1"}, {"-1", "1"},
               {"  41", "42"}, {"+41", "42"},   {"-0", "1"},         {"4 1", "1"},       {"41x", "1"}, {"+", "1"},
               {" -", "1"},    {"      ", "1"}, {"99999", "100000"}, {"99998", "99999"}};
  const kit::Table::FieldRef originate = call().Field("ORIGINATE");
  for (const Case& c : cases) {
    call().FieldPut("ORIGINATE", c.stored);
    EXPECT_EQ(FieldInc(call(), "ORIGINATE"), c.want) << c.stored;
    EXPECT_EQ(FieldInc(call(), originate), c.want) << c.stored;
  }
  EXPECT_EQ(TrimRight(call().FieldGet("ORIGINATE")), "99998");  // reading changes nothing
  for (const Case& c : cases) {
    call().FieldPut("ORIGINATE", c.stored);
    PutFieldInc(call(), originate);
    EXPECT_EQ(TrimRight(call().FieldGet("ORIGINATE")), c.want) << c.stored;
  }
}

TEST_F(FieldArithmeticTest, FieldAdd) {
  struct Case {
    const char *stored, *value, *want;
    bool bell;
  } cases[] = {
      {"", "5", "5", true},
      {"10", "x", "10", false},
      {"10", "-3", "7", false},
      {"x1", "7", "7", true},
      {"123456789", "1", "123456790", false},
      {"1", "2147483647", "2147483648", false},  // 64 bits: no wrap
      // A stored number is read as the program reads any number once its trailing
      // blanks are gone: leading blanks and a sign are fine, a blank inside is not.
      {"  12", "1", "13", false},
      {"-12", "2", "-10", false},
      {"1 2", "1", "1", true},
      {"+", "1", "1", true},
      {"12-", "1", "1", true},
      {"999999999", "1", "1000000000", false},
      {"007", "1", "8", false},
      {"12\xB2", "1", "1", true},
      // A value is read by the same rules: a trailing blank makes it unreadable.
      {"10", "5 ", "10", false},
      {"10", " 5", "15", false},
      {"10", "000000005", "15", false},
      {"10", "1234567890", "1234567900", false},
      // Around the sums written on their digits at once (below 10^8).
      {"99999998", "1", "99999999", false},
      {"99999999", "1", "100000000", false},
      {"0", "0", "0", false},
      {"12345678", "-12345679", "-1", false},
  };
  const kit::Table::FieldRef total = call().Field("TOT_DURAT");
  for (const Case& c : cases) {
    console_.ClearOutput();
    call().FieldPut("TOT_DURAT", c.stored);
    EXPECT_EQ(FieldAdd(console_, call(), "TOT_DURAT", c.value), c.want) << c.stored << "+" << c.value;
    EXPECT_EQ(FieldAdd(console_, call(), total, c.value), c.want) << c.stored << "+" << c.value;
    // A figure is never stored cut: one that outgrows its field (N 9) widens it to
    // the figure's width first.
    const size_t width_before = call().FieldView("TOT_DURAT").size();
    PutFieldAdd(console_, call(), total, c.value);
    EXPECT_EQ(TrimRight(call().FieldGet("TOT_DURAT")), c.want) << c.stored;
    EXPECT_EQ(call().FieldView("TOT_DURAT").size(), std::max(width_before, strlen(c.want))) << c.stored;
    EXPECT_EQ(Console(), c.bell ? "\a\a\a" : "") << c.stored;
  }
  EXPECT_EQ(call().FieldView("TOT_DURAT").size(), 10u);
}

// Sums added on the field's own bytes (a reference of the table's binding) give the
// field the very bytes the conversion and FieldPut give, blanks included, in fields
// of every width the word-wise reading handles and beyond.
TEST_F(FieldArithmeticTest, AddToFieldInPlaceGivesTheStoredTextExactly) {
  struct Case {
    const char* stored;
    int64_t add;
    const char* want;  // trailing blanks off
  } cases[] = {
      {"5", 3, "8"},
      {"9", 1, "10"},
      {"99", 1, "100"},
      {"1999", 1, "2000"},
      {"12345", 99999, "112344"},
      {"99999999", 1, "100000000"},
      {"100000000", 23, "100000023"},
      {"499999999", 500000000, "999999999"},
      {"007", 1, "8"},
      {"000000012", 1, "13"},
      {"0", 0, "0"},
      {"0", 7, "7"},
      {"12", -5, "7"},   // a negative add: the converting way
      {"  12", 1, "13"},  // leading blanks: the converting way
      {"1 2", 1, "1"},    // no number: counted as 0 (with a bell)
      {"12x", 1, "1"},
      {"12345678x", 1, "1"},
      {"12345678 x", 1, "1"},
      {"1234567890", 1, "1234567891"},
  };
  // N 9, N 8 and C 10 (a field is bytes to the sums), then C 2: short of a word.
  for (const char* name : {"TOT_DURAT", "IN_DURAT", "HOST", "SESS_VER"}) {
    for (const Case& c : cases) {
      const std::size_t width = call().FieldView(name).size();
      if (std::strlen(c.want) > width || std::strlen(c.stored) > width) continue;  // would widen the field
      call().FieldPut(name, c.stored);
      const kit::Table::FieldRef field = call().Field(name);
      ASSERT_NE(call().FieldBytes(field), nullptr);
      AddToField(console_, call(), field, c.add);
      EXPECT_EQ(call().FieldView(field), std::string(c.want) + std::string(width - std::strlen(c.want), ' '))
          << name << ": " << c.stored << "+" << c.add;
    }
  }
  // A sum that outgrows the field still widens it.
  call().FieldPut("TOT_DURAT", "999999990");
  AddToField(console_, call(), call().Field("TOT_DURAT"), 10);
  EXPECT_EQ(call().FieldView("TOT_DURAT"), "1000000000");
}

// Counting many times at once leaves the field as counting one at a time does:
// unreadable and odd texts, the largest count, and a count that widens the field.
TEST_F(FieldArithmeticTest, PutFieldIncTimesIsThatManyPutFieldIncs) {
  struct Case {
    const char* stored;
    int64_t times;
  } cases[] = {{"", 1}, {"", 3}, {"7", 0}, {"7", 2}, {"x1", 4}, {"  12", 2}, {"-5", 3}, {"65535", 2}, {"999998", 5}};
  for (const Case& c : cases) {
    for (const char* name : {"ORIGINATE", "ANSWER"}) call().FieldPut(name, c.stored);
    PutFieldIncTimes(call(), call().Field("ORIGINATE"), c.times);
    for (int64_t i = 0; i < c.times; ++i) PutFieldInc(call(), call().Field("ANSWER"));
    EXPECT_EQ(call().FieldView("ORIGINATE"), call().FieldView("ANSWER")) << c.stored << " x" << c.times;
  }
  EXPECT_EQ(TrimRight(call().FieldGet("ORIGINATE")), "1000003");  // N 6 widened to 7
}

// Figures that outgrow their fields: each field is widened to exactly the figure's
// width and the whole figure stored, by the reference named before the widening as
// by one named after it; the fast paths of the old reference give way to the field
// as it now is.
TEST_F(FieldArithmeticTest, FiguresThatOutgrowTheirFieldWidenIt) {
  const kit::Table::FieldRef originate = call().Field("ORIGINATE"), total = call().Field("TOT_DURAT"),
                             answer = call().Field("ANSWER");
  call().FieldPut(originate, "999999");
  call().FieldPut(answer, "12");
  call().FieldPut(total, "999999999");
  PutFieldInc(call(), originate);  // N 6: a seventh digit
  EXPECT_EQ(call().FieldGet("ORIGINATE"), "1000000");
  EXPECT_EQ(call().FieldBytes(originate), nullptr);  // of the binding before
  EXPECT_EQ(call().FieldGet("ANSWER"), "12    ");    // the fields after it moved with their texts
  PutFieldInc(call(), originate);
  EXPECT_EQ(call().FieldGet("ORIGINATE"), "1000001");
  PutFieldInc(call(), answer);
  EXPECT_EQ(call().FieldGet("ANSWER"), "13    ");
  PutFieldAdd(console_, call(), total, "1");  // N 9: a tenth digit
  EXPECT_EQ(call().FieldGet("TOT_DURAT"), "1000000000");
  AddToField(console_, call(), call().Field("TOT_DURAT"), 9000000000);
  EXPECT_EQ(call().FieldGet("TOT_DURAT"), "10000000000");
  PutNumber(call(), total, 5);  // a short figure in the widened field: left-aligned
  EXPECT_EQ(call().FieldGet("TOT_DURAT"), "5          ");
  EXPECT_EQ(Console(), "");
  // A count kept right-aligned widens on the left and stays right-aligned in the
  // new width, small counts too.
  const kit::Table::FieldRef res0 = call().Field("RES0");
  call().FieldPut(res0, "999999");
  PutFieldIncAligned(call(), res0, 6);
  EXPECT_EQ(call().FieldGet("RES0"), "1000000");
  call().FieldPut(res0, "");
  PutFieldIncAligned(call(), res0, 6);
  EXPECT_EQ(call().FieldGet("RES0"), "      1");
  call().FieldPut(call().Field("RES0"), "     41");
  PutFieldIncAligned(call(), call().Field("RES0"), 6);
  EXPECT_EQ(call().FieldGet("RES0"), "     42");
}

TEST_F(FieldArithmeticTest, MissingFieldReportedOnEveryUseByNameOrReference) {
  const kit::Table::FieldRef missing = call().Field("NO_SUCH");
  EXPECT_EQ(FieldInc(call(), "NO_SUCH"), "1");
  EXPECT_EQ(FieldInc(call(), missing), "1");
  PutFieldInc(call(), missing);
  PutFieldAdd(console_, call(), missing, "5");
  EXPECT_TRUE(FieldDiffers(call(), missing, "x"));
  using Seen = std::vector<std::pair<int, std::string>>;
  EXPECT_EQ(kit_errors_.seen, (Seen{{602, "NO_SUCH"},
                                    {602, "NO_SUCH"},
                                    {602, "NO_SUCH"},
                                    {604, "NO_SUCH"},
                                    {602, "NO_SUCH"},
                                    {604, "NO_SUCH"},
                                    {602, "NO_SUCH"}}));
  kit_errors_.Clear();
}

TEST_F(FieldArithmeticTest, FieldDiffers) {
  call().FieldPut("HOST", "AB");
  EXPECT_FALSE(FieldDiffers(call(), "HOST", "AB"));
  EXPECT_TRUE(FieldDiffers(call(), "HOST", "AB "));
  EXPECT_TRUE(FieldDiffers(call(), "HOST", "ab"));
  EXPECT_TRUE(FieldDiffers(call(), "HOST", " AB"));
  call().FieldPut("HOST", "");
  EXPECT_FALSE(FieldDiffers(call(), "HOST", ""));
}

}  // namespace
}  // namespace veskor
