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
// `right_aligned`. False, and `out` untouched, when the text is not a plain count in
// that layout (blank, signed, with leading zeros or stray blanks, a count that would
// outgrow the field, or a field wider than 16): the caller then converts it.
bool IncrementedCountText(std::string_view field, bool right_aligned, char* out);

namespace count_up_detail {

constexpr uint64_t kOnes = 0x0101010101010101u, kBlanks = 0x20 * kOnes, kHighs = 0x80 * kOnes;

// The high bit of every byte of `word` that equals the byte of `pattern` (exact for
// every byte, not only the lowest).
inline uint64_t EqualBytes(uint64_t word, uint64_t pattern) {
  const uint64_t x = word ^ pattern;
  return ~(((x & ~kHighs) + ~kHighs) | x) & kHighs;
}

// True when every byte of `word` under `mask` is a digit, 30h..39h.
inline bool AllDigits(uint64_t word, uint64_t mask) {
  const uint64_t values = (word ^ 0x30 * kOnes) & mask;
  return (values & 0xF0 * kOnes) == 0 && ((values + 0x06 * kOnes) & 0x10 * kOnes & mask) == 0;
}

bool General(char* text, std::size_t width, bool right_aligned);

}  // namespace count_up_detail

// IncrementedCountText on the field's own bytes (`n` of them at `text`): true when
// counted up there, false with the bytes untouched. The usual counts take a fast
// path on the field's bytes as 64-bit words: left-aligned
// in 4 to 8 bytes, or right-aligned in 8 to 16, with one to five digits of which the
// last is not 9 (no carry). Everything else goes the general way.
inline bool CountUpInPlace(char* text, std::size_t n, bool right_aligned) {
  using namespace count_up_detail;
  if (!right_aligned && n >= 4 && n <= 8) {
    uint32_t head, tail;
    std::memcpy(&head, text, 4);
    std::memcpy(&tail, text + n - 4, 4);
    // Byte i of the word is byte i of the field (little-endian order), blanks past it.
    uint64_t word = head | static_cast<uint64_t>(tail) << (8 * (n - 4));
    if (n < 8) word |= kBlanks << (8 * n);
    const uint64_t blanks = EqualBytes(word, kBlanks);
    const unsigned digits = blanks == 0 ? 8u : static_cast<unsigned>(__builtin_ctzll(blanks)) / 8;
    if (digits == 0 || digits > 5) return General(text, n, right_aligned);
    const unsigned shift = 8 * digits;
    const uint64_t low = (uint64_t{1} << shift) - 1;
    if ((word >> shift) != (kBlanks >> shift) || !AllDigits(word, low)) return General(text, n, right_aligned);
    const unsigned last = static_cast<unsigned>(word >> (shift - 8)) & 0xFF;
    if (last == '9' || (digits > 1 && (word & 0xFF) == '0')) return General(text, n, right_aligned);
    word += uint64_t{1} << (shift - 8);
    head = static_cast<uint32_t>(word);
    tail = static_cast<uint32_t>(word >> (8 * (n - 4)));
    std::memcpy(text, &head, 4);
    std::memcpy(text + n - 4, &tail, 4);
    return true;
  }
  if (right_aligned && n >= 8 && n <= 16) {
    // The last eight bytes as a word, the field's last byte its top byte; the bytes
    // before them must be blanks.
    uint64_t head, word;
    std::memcpy(&head, text, 8);
    std::memcpy(&word, text + n - 8, 8);
    const unsigned lead = static_cast<unsigned>(n - 8);  // bytes before the word
    if (lead > 0) {
      const uint64_t lead_mask = lead == 8 ? ~uint64_t{0} : (uint64_t{1} << (8 * lead)) - 1;
      if ((head & lead_mask) != (kBlanks & lead_mask)) return General(text, n, right_aligned);
    }
    const uint64_t blanks = EqualBytes(word, kBlanks);
    const unsigned digits = blanks == 0 ? 8u : static_cast<unsigned>(__builtin_clzll(blanks)) / 8;
    if (digits == 0 || digits > 5) return General(text, n, right_aligned);
    const unsigned shift = 64 - 8 * digits;  // the digits' lowest bit
    const uint64_t high = ~uint64_t{0} << shift;
    if ((word << (8 * digits)) != (kBlanks << (8 * digits)) || !AllDigits(word, high))
      return General(text, n, right_aligned);
    const unsigned first = static_cast<unsigned>(word >> shift) & 0xFF;
    if ((word >> 56) == '9' || (digits > 1 && first == '0')) return General(text, n, right_aligned);
    word += uint64_t{1} << 56;
    std::memcpy(text + n - 8, &word, 8);
    return true;
  }
  return General(text, n, right_aligned);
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

// The visible stand-in for a control byte (00h to 1Fh and 7Fh) of an input file: such
// bytes never reach a table, the worksheet, a report file or the printer raw.
constexpr char kControlStandIn = '?';

// Whether any of the eight bytes of `word` is a control byte: a byte below 20h sets
// its top bit in (word - 2020..20h) while its own top bit is clear, and 7Fh becomes a
// zero byte when xored with 7F..7Fh, which the same test with 0101..01h finds.
inline bool HasControlByte(std::uint64_t word) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL, kTops = 0x8080808080808080ULL;
  const std::uint64_t dels = word ^ (0x7F * kOnes);
  return (((word - 0x20 * kOnes) & ~word) | ((dels - kOnes) & ~dels)) & kTops;
}

// Replaces every control byte of `text` with kControlStandIn, in place. Lines almost
// never hold one, so the text is first tested eight bytes at a time.
inline void ReplaceControlBytes(char* text, std::size_t size) {
  std::size_t i = 0;
  for (; i + 8 <= size; i += 8) {
    std::uint64_t word;
    std::memcpy(&word, text + i, 8);
    if (HasControlByte(word)) break;
  }
  for (; i < size; ++i) {
    const unsigned char u = static_cast<unsigned char>(text[i]);
    if (u < 0x20 || u == 0x7F) text[i] = kControlStandIn;
  }
}
inline void ReplaceControlBytes(std::string& text) { ReplaceControlBytes(text.data(), text.size()); }

inline bool Contains(std::string_view text, std::string_view what) { return text.find(what) != std::string_view::npos; }

// Cut to the program's text size.
inline std::string CutText(std::string text) {
  if (text.size() > kMaxText) text.resize(kMaxText);
  return text;
}

}  // namespace veskor
