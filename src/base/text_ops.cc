// Text operations and the program's number conversion.
#include "base/text_ops.h"

namespace veskor {

std::string UpperCase(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

std::string TrimLeft(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  return std::string(text.substr(i));
}

std::string TrimRight(std::string_view text) {
  std::size_t n = text.size();
  while (n > 0 && text[n - 1] == ' ') --n;
  return std::string(text.substr(0, n));
}

std::string Trim(std::string_view text) { return TrimLeft(TrimRight(text)); }

bool ParseInteger(std::string_view text, int64_t lo, int64_t hi, int64_t& value) {
  return ParseIntegerInline(text, lo, hi, value);
}

namespace {

// The digit route for every layout and width, into `out`.
bool CountUpGeneral(std::string_view field, bool right_aligned, char* out) {
  const std::size_t n = field.size();
  auto is_digit = [](char c) { return c >= '0' && c <= '9'; };
  std::size_t begin = 0, end = 0;  // the digits
  if (right_aligned) {
    end = n;
    begin = n;
    while (begin > 0 && is_digit(field[begin - 1])) --begin;
    // The scan from the right edge stopped at the first non-digit, so a sign or a second digit
    // group further left fails here.
    for (std::size_t i = 0; i < begin; ++i)
      if (field[i] != ' ') return false;
  } else {
    while (end < n && is_digit(field[end])) ++end;
    for (std::size_t i = end; i < n; ++i)
      if (field[i] != ' ') return false;
  }
  const std::size_t digits = end - begin;
  // A lone 0 counts up to 1, but 007 is refused, since the steps below would leave its leading
  // zeros standing.
  if (digits == 0 || (digits > 1 && field[begin] == '0')) return false;
  // In 1299 this stops just behind the 2: the 2 becomes 3 and both nines become zeros, giving
  // 1300.
  std::size_t last_short_of_nine = end;  // the digit the carry stops at
  while (last_short_of_nine > begin && field[last_short_of_nine - 1] == '9') --last_short_of_nine;
  const bool all_nines = last_short_of_nine == begin;
  // Only a count of all nines gets longer, so it needs a blank next to it: before the digits when
  // right-aligned, after them otherwise.
  if (all_nines && (right_aligned ? begin == 0 : end == n)) return false;  // no room for one more digit
  std::memcpy(out, field.data(), n);
  for (std::size_t i = last_short_of_nine; i < end; ++i) out[i] = '0';
  if (!all_nines) {
    ++out[last_short_of_nine - 1];
  } else if (right_aligned) {
    out[begin - 1] = '1';
  } else {
    // The nines are zeros by now: 99 and a blank has become 00 and a blank, and setting the first
    // byte to 1 and the blank to 0 gives 100.
    out[0] = '1';
    out[digits] = '0';
  }
  return true;
}

}  // namespace

bool count_up_detail::General(char* text, std::size_t width, bool right_aligned) {
  char counted[16];
  if (width > sizeof counted || !CountUpGeneral(std::string_view(text, width), right_aligned, counted)) return false;
  std::memcpy(text, counted, width);
  return true;
}

bool IncrementedCountText(std::string_view field, bool right_aligned, char* out) {
  // CountUpInPlace overwrites the bytes it is given, so it works on a copy, and out is written
  // only on success.
  char counted[16];
  if (field.size() > sizeof counted) return false;
  std::memcpy(counted, field.data(), field.size());
  if (!CountUpInPlace(counted, field.size(), right_aligned)) return false;
  std::memcpy(out, counted, field.size());
  return true;
}

std::string Copy(std::string_view text, long position, long length) {
  if (position < 1) position = 1;
  if (length < 0) length = 0;
  long size = static_cast<long>(text.size());
  if (position > size) return std::string();
  // From position 4 of a 5-byte text 2 bytes are left, so a length of 10 is cut to 2.
  long available = size - position + 1;
  if (length > available) length = available;
  return std::string(text.substr(static_cast<std::size_t>(position - 1), static_cast<std::size_t>(length)));
}

long Pos(std::string_view what, std::string_view text) {
  // Without this, find would report an empty text at offset 0, which would come out as position 1.
  if (what.empty()) return 0;
  std::size_t at = text.find(what);
  return at == std::string_view::npos ? 0 : static_cast<long>(at) + 1;
}

}  // namespace veskor
