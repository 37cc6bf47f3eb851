// The word-wise reading of plain numbers against the program's number conversion:
// it must take exactly the texts of one to nine digits and then blanks, with the
// conversion's value, and leave every other text to the conversion; and the
// word-wise writing of a number against the library's.
#include "base/plain_number.h"

#include <gtest/gtest.h>

#include <charconv>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "base/text_ops.h"

namespace veskor {
namespace {

// One to nine digits, then only blanks, at most sixteen bytes: the texts the fast
// reading is for, decided byte by byte.
bool IsPlainNumber(const std::string& text) {
  if (text.empty() || text.size() > 16) return false;
  std::size_t digits = 0;
  while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') ++digits;
  if (digits == 0 || digits > 9) return false;
  return text.find_first_not_of(' ', digits) == std::string::npos;
}

// The fast reading agrees with the byte-wise rule and, where it answers, with the
// conversion of the text without its trailing blanks.
void ExpectAgrees(const std::string& text) {
  uint32_t fast = 0;
  const bool taken = ReadPlainNumber(text, fast);
  EXPECT_EQ(taken, IsPlainNumber(text)) << '"' << text << '"';
  if (!taken) return;
  int32_t general;
  ASSERT_TRUE(ParseInt32(TrimRightView(text), general)) << '"' << text << '"';
  EXPECT_EQ(fast, static_cast<uint32_t>(general)) << '"' << text << '"';
}

TEST(PlainNumberTest, ReadsDigitsThenBlanksAndNothingElse) {
  struct Case {
    std::string_view text;
    bool taken;
    uint32_t value;
  };
  const Case cases[] = {
      {"0", true, 0},
      {"7", true, 7},
      {"12", true, 12},
      {"123", true, 123},
      {"1234", true, 1234},
      {"12345   ", true, 12345},
      {"1234567 ", true, 1234567},
      {"12345678", true, 12345678},
      {"123456789", true, 123456789},
      {"999999999   ", true, 999999999},
      {"00000042", true, 42},
      {"007      ", true, 7},
      {"1               ", true, 1},          // sixteen bytes
      {"12345678        ", true, 12345678},   // eight digits, then a blank word
      {"123456789       ", true, 123456789},  // nine digits across the words
      {"1234567890", false, 0},               // ten digits: the conversion's
      {"12345678901     ", false, 0},
      {"", false, 0},
      {" ", false, 0},
      {"        ", false, 0},
      {" 12", false, 0},  // leading blanks, signs: the conversion's
      {"+12", false, 0},
      {"-12     ", false, 0},
      {"12 3", false, 0},
      {"1234567 8", false, 0},
      {"12345678 9      ", false, 0},
      {"123456789      x", false, 0},  // a stray byte in the last place
      {"1              x", false, 0},
      {"12a", false, 0},
      {"12/", false, 0},  // the bytes next to the digits
      {"12:", false, 0},
      {"12\xB0", false, 0},      // B0h: a digit with the high bit set
      {"12\xA0    ", false, 0},  // A0h: a blank with the high bit set
      {std::string_view("1\0", 2), false, 0},
      {"12345678901234567", false, 0},  // more than sixteen bytes
      {"1                ", false, 0},
  };
  for (const Case& c : cases) {
    const std::string text(c.text);
    uint32_t value = 0;
    EXPECT_EQ(ReadPlainNumber(text, value), c.taken) << '"' << text << '"';
    if (c.taken) {
      EXPECT_EQ(value, c.value) << '"' << text << '"';
    }
    ExpectAgrees(text);
  }
}

// Every width from 1 to 18 with texts drawn mostly from digits and blanks, among
// them bytes that differ from a digit or a blank in one bit.
TEST(PlainNumberTest, AgreesWithTheConversionOnDrawnTexts) {
  static const char kBytes[] = "0123456789          +-/:a\xB0\xA0\x10\x00\xFF";
  const std::string alphabet(kBytes, sizeof kBytes - 1);  // with the NUL
  std::mt19937 draw(12345);
  for (std::size_t width = 1; width <= 18; ++width) {
    for (int i = 0; i < 3000; ++i) {
      std::string text(width, ' ');
      // Usually a run of digits and then blanks with one byte perhaps changed, so
      // that the texts near the rule are well covered.
      const std::size_t digits = draw() % (width + 1);
      for (std::size_t k = 0; k < digits; ++k) text[k] = static_cast<char>('0' + draw() % 10);
      if (draw() % 2) text[draw() % width] = alphabet[draw() % alphabet.size()];
      ExpectAgrees(text);
    }
  }
}

// The digits worked out in one word against the library's conversion: at every
// change of length, around the lane boundaries (4 and 2 digits) and on a sweep.
TEST(PlainNumberTest, WritesTheDigitsTheLibraryWrites) {
  std::vector<uint32_t> numbers;
  for (uint32_t power = 1; power <= 100000000; power *= 10)
    for (uint32_t near : {power - 1, power, power + 1}) numbers.push_back(near);
  for (uint32_t n : {0u, 5u, 42u, 100u, 1000u, 9999u, 10001u, 10099u, 990099u, 12345678u, 99999999u, 10000000u})
    numbers.push_back(n);
  for (uint32_t n = 0; n < 100000000; n += 9973) numbers.push_back(n);
  for (uint32_t n : numbers) {
    if (n >= 100000000) continue;
    char fast[8], general[16];
    const std::size_t size = WritePlainNumber(n, fast);
    const auto end = std::to_chars(general, general + sizeof general, n).ptr;
    EXPECT_EQ(std::string_view(fast, size), std::string_view(general, static_cast<std::size_t>(end - general))) << n;
  }
}

}  // namespace
}  // namespace veskor
