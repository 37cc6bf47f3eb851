// Text operations shared by every part of the program. Texts are byte strings in
// code page 437; only the blank (20h) counts as white space and only a..z change case.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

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
bool ParseInt32(std::string_view text, int32_t& value);
bool ParseInt16(std::string_view text, int16_t& value);
bool ParseUInt16(std::string_view text, uint16_t& value);

// Value or 0 on error, for callers that use the 0.
int32_t Int32Or0(std::string_view text);

// A piece of a text by 1-based position, cut by the program's rules: a start before
// the first character starts at the first, a start past the end gives an empty
// piece, a negative length counts as zero, and the piece never runs past the end.
std::string Copy(std::string_view text, long position, long length);

// 1-based position of the first occurrence of `what` in `text`, 0 when absent.
long Pos(std::string_view what, std::string_view text);

inline bool Contains(std::string_view text, std::string_view what) {
  return text.find(what) != std::string_view::npos;
}

// Cut to the program's text size.
inline std::string CutText(std::string text) {
  if (text.size() > kMaxText) text.resize(kMaxText);
  return text;
}

}  // namespace veskor
