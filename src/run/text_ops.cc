// Text operations and the program's number conversion.
#include "run/text_ops.h"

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
  // Here n counts the characters kept; testing it before text[n - 1] lets an all-blank text stop
  // at 0.
  std::size_t n = text.size();
  while (n > 0 && text[n - 1] == ' ') --n;
  return std::string(text.substr(0, n));
}

// The string TrimRight returns lives until TrimLeft has copied from it, so the view stays valid.
std::string Trim(std::string_view text) { return TrimLeft(TrimRight(text)); }

bool ParseInteger(std::string_view text, int64_t lo, int64_t hi, int64_t& value) {
  return ParseIntegerInline(text, lo, hi, value);
}

std::string Copy(std::string_view text, long position, long length) {
  // The length is not shortened to match: Copy("ABC", -1, 2) gives "AB".
  if (position < 1) position = 1;
  if (length < 0) length = 0;
  long size = static_cast<long>(text.size());
  // An empty text leaves here too, as position is at least 1; past this line at least one
  // character is available.
  if (position > size) return std::string();
  long available = size - position + 1;
  if (length > available) length = available;
  return std::string(text.substr(static_cast<std::size_t>(position - 1), static_cast<std::size_t>(length)));
}

long Pos(std::string_view what, std::string_view text) {
  // Without this, find would match an empty text at 0 and the result would be 1.
  if (what.empty()) return 0;
  std::size_t at = text.find(what);
  return at == std::string_view::npos ? 0 : static_cast<long>(at) + 1;
}

}  // namespace veskor
