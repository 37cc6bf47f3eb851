// The reading of a plain count or sum, one to nine digits and then only blanks, as
// the work tables store them. A field of eight bytes or more is read on whole 8-byte
// words, so that the per-record field sums read a number in a few dozen
// instructions; every other text is left to the program's number conversion.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "base/text_ops.h"

namespace veskor {

namespace plain_number {

constexpr uint64_t kOnes = 0x0101010101010101u;
constexpr uint64_t kHigh = 0x8080808080808080u;
constexpr uint64_t kBlanks = 0x2020202020202020u;

// 80h in every byte that is not a decimal digit, 0 in the others.
inline uint64_t NonDigits(uint64_t word) {
  const uint64_t x = word ^ (kOnes * '0');  // digits become 0..9
  return (((x & ~kHigh) + kOnes * (0x80 - 10)) | x) & kHigh;
}
// The value of eight digits, the first in the lowest byte.
inline uint32_t EightDigits(uint64_t word) {
  word &= kOnes * 0x0F;
  word = (word * (10 * 256 + 1)) >> 8 & 0x00FF00FF00FF00FFu;
  word = (word * (100 * 65536 + 1)) >> 16 & 0x0000FFFF0000FFFFu;
  return static_cast<uint32_t>((word * (10000 * (uint64_t{1} << 32) + 1)) >> 32);
}

}  // namespace plain_number

// True for one to nine digits followed by nothing but blanks in a text of at most
// sixteen bytes (the number then in `value`); false for anything else, `value`
// then unspecified. The conversion gives the same value for such a text once its
// trailing blanks are cut. A text of eight bytes or more (a sum field) is read as
// its first and its last eight bytes, a shorter one byte by byte.
inline bool ReadPlainNumber(std::string_view text, uint32_t& value) {
  using namespace plain_number;
  const std::size_t n = text.size();
  const char* p = text.data();
  if (n < 8) {
    std::size_t digits = 0;
    uint32_t v = 0;
    for (; digits < n; ++digits) {
      const unsigned digit = static_cast<unsigned char>(p[digits]) - unsigned{'0'};
      if (digit > 9) break;
      v = v * 10 + digit;
    }
    if (digits == 0) return false;
    for (std::size_t i = digits; i < n; ++i)
      if (p[i] != ' ') return false;
    value = v;
    return true;
  }
  if (n > 16) return false;
  uint64_t low, last;
  std::memcpy(&low, p, 8);
  std::memcpy(&last, p + n - 8, 8);  // overlaps `low` unless n is 16
  // The bytes of `last` after the first eight of the text, which must be blanks
  // after at most one more digit. Bytes that must all be blanks are checked at once:
  // their XOR with blanks is 0.
  const int before_tail = static_cast<int>(16 - n);  // bytes of `last` inside `low`
  const uint64_t low_non_digits = NonDigits(low);
  if (low_non_digits != 0) {
    const int digits = std::countr_zero(low_non_digits) / 8;  // 0..7
    if (digits == 0 || ((low ^ kBlanks) >> (8 * digits)) != 0) return false;
    if (before_tail < 8 && ((last ^ kBlanks) >> (8 * before_tail)) != 0) return false;
    value = EightDigits(low << (8 * (8 - digits)));  // leading zero bytes read as 0
    return true;
  }
  // Eight digits in the first word: a ninth may follow, then blanks.
  value = EightDigits(low);
  if (n == 8) return true;
  const unsigned ninth = static_cast<unsigned char>(p[8]) - unsigned{'0'};
  const int skipped = before_tail + (ninth <= 9 ? 1 : 0);  // bytes of `last` already judged
  if (skipped < 8 && ((last ^ kBlanks) >> (8 * skipped)) != 0) return false;
  if (ninth <= 9) value = value * 10 + ninth;
  return true;
}

// `number`, below 10^8, in decimal without padding in the first bytes of `out` (room
// for eight); how many. The digits are worked out together in the lanes of one
// word instead of one division per pair of digits.
inline std::size_t WritePlainNumber(uint32_t number, char* out) {
  using namespace plain_number;
  // The first four digits in the low 32 bits, the last four in the high ones; then
  // pairs of digits in 16-bit lanes and single digits in bytes, first digit lowest.
  // The divisions by 100 and by 10 are multiplications that are exact in range.
  uint64_t x = (number / 10000) | uint64_t{number % 10000} << 32;
  uint64_t hundreds = (x * 5243) >> 19 & 0x0000007F0000007Fu;
  x = hundreds | (x - hundreds * 100) << 16;
  uint64_t tens = (x * 103) >> 10 & 0x000F000F000F000Fu;
  x = tens | (x - tens * 10) << 8;
  // Leading zeros are the low bytes that are 0; the number 0 keeps one digit.
  const int zeros = x == 0 ? 7 : std::countr_zero(x) / 8;
  x >>= 8 * zeros;
  x += kOnes * '0';
  std::memcpy(out, &x, 8);  // the bytes past the digits are scratch
  return static_cast<std::size_t>(8 - zeros);
}

// ParseInt32, with a short way for the usual text of plain digits.
inline bool ReadInt32(std::string_view text, int32_t& value) {
  uint32_t plain;
  if (!text.empty() && text.back() != ' ' && ReadPlainNumber(text, plain)) {
    value = static_cast<int32_t>(plain);  // nine digits at most: in range
    return true;
  }
  return ParseInt32(text, value);
}

}  // namespace veskor
