// Comma fields of the record files' lines: the field scanner every record reader
// uses, cut as views of one line, and a field's text kept past its line. A field
// ends at a comma and is trimmed of blanks on both sides; only the blank counts.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <string_view>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "base/short_bytes.h"
#include "base/text_ops.h"

namespace veskor {

// The next field without a message: the next field as a view into `rest` (trimmed of
// blanks on both sides) and true; false without a comma, and nothing changes. Inline:
// the readers call it for every field of every line.
inline bool CutField(std::string_view& rest, std::string_view& field) {
  // A byte loop: fields are a few characters, fewer than a library search pays for.
  std::size_t comma = 0;
  while (comma < rest.size() && rest[comma] != ',') ++comma;
  if (comma == rest.size()) return false;
  std::size_t first = 0, end = comma;
  while (end > 0 && rest[end - 1] == ' ') --end;
  while (first < end && rest[first] == ' ') ++first;
  field = rest.substr(first, end - first);
  rest.remove_prefix(comma + 1);
  return true;
}
// The positions of the first commas of `line`, at most `most` of them, in order in
// `commas`, which has room for `most` + 16 (the positions past `most` are scratch);
// how many it found. `blanks` is false when no blank lies before the last comma
// found (it may be true for a blank after it): the fields between the commas then
// need no trimming. A reader that takes many fields off a line finds all their ends
// in one look at the line, sixteen bytes at a time where the processor compares
// them at once, else eight, and then cuts them as CutField would (FieldBetween); a
// line with fewer commas goes field by field.
inline std::size_t FindCommas(std::string_view line, std::size_t most, uint32_t* commas, bool& blanks) {
  constexpr uint64_t kOnes = 0x0101010101010101u, kHigh = 0x8080808080808080u;
  const char* text = line.data();
  std::size_t found = 0, at = 0;
  uint64_t blank_bytes = 0;
#if defined(__SSE2__)
  for (; at + 16 <= line.size() && found < most; at += 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + at));
    blank_bytes |= static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(' '))));
    // Sixteen bytes hold at most sixteen commas: the room past `most` takes any extra.
    for (unsigned is_comma = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(','))));
         is_comma != 0; is_comma &= is_comma - 1)
      commas[found++] = static_cast<uint32_t>(at + static_cast<std::size_t>(std::countr_zero(is_comma)));
  }
#endif
  // 80h in each byte of `word` that is `byte`, exactly (no carry crosses a byte).
  auto bytes_equal = [](uint64_t word, char byte) {
    const uint64_t x = word ^ (kOnes * static_cast<unsigned char>(byte));
    return ~(((x & ~kHigh) + ~kHigh) | x) & kHigh;
  };
  for (; at + 8 <= line.size() && found < most; at += 8) {
    uint64_t word;
    std::memcpy(&word, text + at, 8);
    blank_bytes |= bytes_equal(word, ' ');
    for (uint64_t is_comma = bytes_equal(word, ','); is_comma != 0; is_comma &= is_comma - 1)
      commas[found++] = static_cast<uint32_t>(at + static_cast<std::size_t>(std::countr_zero(is_comma)) / 8);
  }
  for (; at < line.size() && found < most; ++at) {
    if (text[at] == ',') commas[found++] = static_cast<uint32_t>(at);
    if (text[at] == ' ') blank_bytes = 1;
  }
  blanks = blank_bytes != 0;
  return found < most ? found : most;
}
// The text of `line` from `begin` up to `end` trimmed of blanks on both sides: the
// field CutField gives when `begin` starts what is left and a comma is at `end`.
inline std::string_view FieldBetween(std::string_view line, std::size_t begin, std::size_t end) {
  while (end > begin && line[end - 1] == ' ') --end;
  while (begin < end && line[begin] == ' ') ++begin;
  return line.substr(begin, end - begin);
}
// Field `i` (from 1) of `line` whose commas FindCommas found (at least `i` of them):
// trimmed as CutField gives it, and cut without a look for blanks when `blanks` says
// the line has none.
inline std::string_view FoundField(std::string_view line, const uint32_t* commas, bool blanks, int i) {
  const std::size_t begin = i == 1 ? 0 : commas[i - 2] + 1, end = commas[i - 1];
  return blanks ? FieldBetween(line, begin, end) : line.substr(begin, end - begin);
}

// A field's text kept past its line, in place: a line holds at most kMaxText
// characters, so keeping one is a short copy and never an allocation.
class LineText {
 public:
  void assign(std::string_view text) {
    size_ = text.size() < sizeof text_ ? text.size() : sizeof text_;  // a line is no longer
    MoveBytes(text_, text.data(), size_);                             // fields are a few bytes: no library call
  }
  std::string_view view() const { return {text_, size_}; }

 private:
  std::size_t size_ = 0;
  char text_[kMaxText];
};

}  // namespace veskor
