// Text operations shared by every part of the program. Texts are byte strings in
// code page 437; only the blank (20h) counts as white space and only a..z change case.
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace veskor {

constexpr std::size_t kMaxText = 255;  // a program text holds at most 255 characters

std::string UpperCase(std::string_view text);
std::string TrimLeft(std::string_view text);
std::string TrimRight(std::string_view text);
std::string Trim(std::string_view text);  // TrimRight, then TrimLeft

// TrimRight as a view into `text`.
inline std::string_view TrimRightView(std::string_view text) {
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

// The program's number conversion: leading blanks, an optional sign, decimal digits
// and nothing after them. Anything else (empty, trailing blank, a letter, a value
// outside lo..hi) fails; `value` is then 0 and the result false.
bool ParseInteger(std::string_view text, int64_t lo, int64_t hi, int64_t& value);
inline bool ParseInt32(std::string_view text, int32_t& value);
inline bool ParseInt16(std::string_view text, int16_t& value);
inline bool ParseUInt16(std::string_view text, uint16_t& value);

// ParseInteger's body, inline so that the fixed ranges of the short forms fold into it
// (they run for nearly every field of every record).
inline bool ParseIntegerInline(std::string_view text, int64_t lo, int64_t hi, int64_t& value) {
  value = 0;
  const char* p = text.data();
  const char* end = p + text.size();
  while (p != end && *p == ' ') ++p;
  bool negative = false;
  if (p != end && (*p == '+' || *p == '-')) {
    negative = *p == '-';
    ++p;
  }
  if (p == end) return false;
  // Digits stop counting once the value is far outside any range asked for (and long
  // before it could overflow).
  const int64_t far = hi > (lo == INT64_MIN ? INT64_MAX : -lo) ? hi : (lo == INT64_MIN ? INT64_MAX : -lo);
  int64_t v = 0;
  for (; p != end; ++p) {
    unsigned digit = static_cast<unsigned char>(*p) - unsigned{'0'};
    if (digit > 9) return false;
    if (v > (INT64_MAX - 9) / 10) return false;
    v = v * 10 + digit;
    if (v - 1 > far) return false;
  }
  if (negative) v = -v;
  if (v < lo || v > hi) return false;
  value = v;
  return true;
}

inline bool ParseInt32(std::string_view text, int32_t& value) {
  int64_t v;
  bool ok = ParseIntegerInline(text, INT32_MIN, INT32_MAX, v);
  value = static_cast<int32_t>(v);
  return ok;
}

inline bool ParseInt16(std::string_view text, int16_t& value) {
  int64_t v;
  bool ok = ParseIntegerInline(text, INT16_MIN, INT16_MAX, v);
  value = static_cast<int16_t>(v);
  return ok;
}

inline bool ParseUInt16(std::string_view text, uint16_t& value) {
  int64_t v;
  bool ok = ParseIntegerInline(text, 0, UINT16_MAX, v);
  value = static_cast<uint16_t>(v);
  return ok;
}

// A count field's text after one more, worked on its digits: `field` is the stored
// text (its full width) and `out` (as many bytes) gets the text the count plus one
// gives, left-aligned and blank-filled, or right-aligned in the field when
// `right_aligned`. False, and `out` untouched, when the text is not a plain count
// below 65535 in that layout (blank, signed, with leading zeros or stray blanks, a
// count that would wrap or outgrow the field): the caller then converts it.
inline bool IncrementedCountText(std::string_view field, bool right_aligned, char* out) {
  const std::size_t n = field.size();
  auto is_digit = [](char c) { return c >= '0' && c <= '9'; };
  std::size_t begin = 0, end = 0;  // the digits
  if (right_aligned) {
    end = n;
    begin = n;
    while (begin > 0 && is_digit(field[begin - 1])) --begin;
    for (std::size_t i = 0; i < begin; ++i)
      if (field[i] != ' ') return false;
  } else {
    while (end < n && is_digit(field[end])) ++end;
    for (std::size_t i = end; i < n; ++i)
      if (field[i] != ' ') return false;
  }
  const std::size_t digits = end - begin;
  if (digits == 0 || digits > 5 || (digits > 1 && field[begin] == '0')) return false;
  if (digits == 5 && field.substr(begin, 5) >= "65535") return false;
  std::size_t last_short_of_nine = end;  // the digit the carry stops at
  while (last_short_of_nine > begin && field[last_short_of_nine - 1] == '9') --last_short_of_nine;
  const bool all_nines = last_short_of_nine == begin;
  if (all_nines && (right_aligned ? begin == 0 : end == n)) return false;  // no room for one more digit
  std::memcpy(out, field.data(), n);
  for (std::size_t i = last_short_of_nine; i < end; ++i) out[i] = '0';
  if (!all_nines) {
    ++out[last_short_of_nine - 1];
  } else if (right_aligned) {
    out[begin - 1] = '1';
  } else {
    out[0] = '1';
    out[digits] = '0';
  }
  return true;
}

// Value or 0 on error, for callers that use the 0.
inline int32_t Int32Or0(std::string_view text) {
  int32_t v;
  ParseInt32(text, v);
  return v;
}

// A piece of a text by 1-based position, cut by the program's rules: a start before
// the first character starts at the first, a start past the end gives an empty
// piece, a negative length counts as zero, and the piece never runs past the end.
std::string Copy(std::string_view text, long position, long length);

// 1-based position of the first occurrence of `what` in `text`, 0 when absent.
long Pos(std::string_view what, std::string_view text);

// A hash of short texts (host names, route keys) for maps looked up by view: eight
// bytes at a time, a text of eight or more ending with its last eight bytes (which
// may overlap the word before), a shorter one byte by byte.
struct ShortTextHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view text) const {
    constexpr uint64_t kPrime = 0x100000001B3u;
    uint64_t h = 0xCBF29CE484222325u ^ text.size();
    if (text.size() < 8) {
      for (unsigned char c : text) h = (h ^ c) * kPrime;
    } else {
      uint64_t word;
      for (std::size_t at = 0; at + 8 < text.size(); at += 8) {
        std::memcpy(&word, text.data() + at, 8);
        h = (h ^ word) * kPrime;
      }
      std::memcpy(&word, text.data() + text.size() - 8, 8);
      h = (h ^ word) * kPrime;
    }
    return static_cast<std::size_t>(h ^ (h >> 32));
  }
};

// Texts to values, found by a view of the text without making a string of it.
template <typename Value>
using ShortTextMap = std::unordered_map<std::string, Value, ShortTextHash, std::equal_to<>>;

inline bool Contains(std::string_view text, std::string_view what) {
  return text.find(what) != std::string_view::npos;
}

// Cut to the program's text size.
inline std::string CutText(std::string text) {
  if (text.size() > kMaxText) text.resize(kMaxText);
  return text;
}

}  // namespace veskor
