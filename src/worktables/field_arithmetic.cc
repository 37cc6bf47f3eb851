// Field arithmetic on the decimal texts of the work tables, in 64 bits: no count or
// sum wraps. The usual texts (a plain count, a sum of plain digits) are worked on
// their bytes; every other text goes through the program's number conversion. A
// figure is never stored cut: a text longer than its field widens the field first,
// for every record of the table.
#include "worktables/field_arithmetic.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstdint>
#include <cstring>

#include "base/plain_number.h"
#include "base/text_ops.h"

namespace veskor {

namespace {

// `number` in decimal, without padding, on the stack: the per-record paths write it
// straight into a field.
struct DecimalText {
  char text[24];
  std::size_t size;
  template <typename Number>
  explicit DecimalText(Number number) {
    size = static_cast<std::size_t>(std::to_chars(text, text + sizeof text, number).ptr - text);
  }
  std::string_view view() const { return {text, size}; }
};

// A count or sum as stored: trailing blanks off, read in 64 bits; false (and 0) when
// the text is no number.
bool ReadStored(std::string_view text, int64_t& value) {
  uint32_t plain;
  if (ReadPlainNumber(text, plain)) {  // the usual case: read on whole words
    value = plain;
    return true;
  }
  return ParseInteger(TrimRightView(text), INT64_MIN, INT64_MAX, value);
}

// FieldInc's count of the field's stored text, read as a count (no sign): 0 when
// blank or unreadable, plus one.
int64_t IncrementedCount(std::string_view stored) {
  int64_t count;
  uint32_t plain;
  if (ReadPlainNumber(stored, plain))
    count = plain;
  else
    ParseInteger(TrimRightView(stored), 0, INT64_MAX, count);
  return count < INT64_MAX ? count + 1 : count;
}

// FieldAdd's sum, of a value already converted. Always inline: it runs for three
// fields of every call and two of every transfer.
[[gnu::always_inline]] inline int64_t FieldSum(platform::Console& console, kit::Table& table,
                                               const kit::Table::FieldRef& field, int64_t add) {
  int64_t stored;
  if (!ReadStored(table.FieldView(field), stored))
    console.Problem("Work table sums that were no number, counted as 0 (bell)").Bell();
  if (__builtin_add_overflow(stored, add, &stored)) stored = add < 0 ? INT64_MIN : INT64_MAX;
  return stored;
}

// The width the field has in the table's record buffer.
std::size_t WidthOf(kit::Table& table, const kit::Table::FieldRef& field) {
  return table.FieldBytes(field) != nullptr ? static_cast<std::size_t>(field.width) : table.FieldView(field).size();
}

// Adds `add` (0 or more) to a left-aligned plain sum held in the field's own `n`
// bytes: digits (at most eighteen, the first no 0 unless it is the only one) and
// then only blanks. True when done there, with the bytes the conversion and
// FieldPut would give; false, and the bytes untouched, for any other text or for a
// sum with more digits than the text (the converting way then writes it, widening
// the field when it must). The add works on the last digits with their carry: a
// sum rarely changes more than the few digits of what is added.
bool AddInPlace(char* text, std::size_t n, int64_t add) {
  if (add < 0 || add > (int64_t{1} << 60)) return false;
  std::size_t digits = 0;
  if (n >= 8 && n <= 16) {
    // The digits' count and the blanks after them, judged on two words.
    using namespace plain_number;
    uint64_t low, high;
    std::memcpy(&low, text, 8);
    std::memcpy(&high, text + n - 8, 8);
    const int before_high = static_cast<int>(16 - n);  // bytes of `high` inside `low`
    const uint64_t low_non_digits = NonDigits(low);
    if (low_non_digits != 0) {
      digits = static_cast<std::size_t>(std::countr_zero(low_non_digits) / 8);
      if (digits == 0 || ((low ^ kBlanks) >> (8 * digits)) != 0) return false;
      if (before_high < 8 && ((high ^ kBlanks) >> (8 * before_high)) != 0) return false;
    } else if (n == 8) {
      digits = 8;
    } else {
      const uint64_t high_non_digits = NonDigits(high) >> (8 * before_high) << (8 * before_high);
      digits = high_non_digits == 0 ? n : n - 8 + static_cast<std::size_t>(std::countr_zero(high_non_digits) / 8);
      if (digits < n && ((high ^ kBlanks) >> (8 * (digits - (n - 8)))) != 0) return false;
    }
  } else {
    while (digits < n && static_cast<unsigned char>(text[digits]) - unsigned{'0'} <= 9) ++digits;
    if (digits == 0) return false;
    for (std::size_t i = digits; i < n; ++i)
      if (text[i] != ' ') return false;
  }
  if (digits > 18 || (digits > 1 && text[0] == '0')) return false;
  // The carry stays within the digits, or the sum is longer: then nothing is changed.
  uint64_t carry = static_cast<uint64_t>(add);
  std::size_t at = digits;
  char changed[18];
  std::size_t first = digits;  // the first digit that changes
  while (carry != 0) {
    if (at == 0) return false;
    --at;
    const uint64_t digit = static_cast<uint64_t>(text[at] - '0') + carry % 10;
    carry = carry / 10 + (digit >= 10 ? 1 : 0);
    changed[at] = static_cast<char>('0' + (digit >= 10 ? digit - 10 : digit));
    first = at;
  }
  for (std::size_t i = first; i < digits; ++i) text[i] = changed[i];
  return true;
}

}  // namespace

void WidenForFigure(kit::Table& table, const kit::Table::FieldRef& field, std::string_view text, bool right_aligned) {
  table.WidenField(field, static_cast<int>(text.size()), right_aligned);
}

void PutFigure(kit::Table& table, const kit::Table::FieldRef& field, std::string_view text, bool right_aligned) {
  // A field the table does not have is reported by FieldPut, as ever.
  if (field.number >= 0 && text.size() > WidthOf(table, field)) WidenForFigure(table, field, text, right_aligned);
  table.FieldPut(field, text);
}

std::string FieldInc(kit::Table& table, std::string_view field) { return FieldInc(table, table.Field(field)); }

std::string FieldInc(kit::Table& table, const kit::Table::FieldRef& field) {
  return std::string(DecimalText(IncrementedCount(table.FieldView(field))).view());
}

void PutFieldInc(kit::Table& table, const kit::Table::FieldRef& field) {
  // The usual case, a plain count, counts up on its digits where they are stored.
  char* stored = table.FieldBytes(field);
  if (stored != nullptr && CountUpInPlace(stored, static_cast<std::size_t>(field.width), false)) return;
  PutFigure(table, field, DecimalText(IncrementedCount(table.FieldView(field))).view());
}

void PutFieldIncTimes(kit::Table& table, const kit::Table::FieldRef& field, int64_t times) {
  if (times <= 0) return;
  if (times == 1) {
    PutFieldInc(table, field);
    return;
  }
  // The first count reads the stored text; each one after it adds one, up to the
  // largest count.
  const int64_t first = IncrementedCount(table.FieldView(field));
  const int64_t count = first > INT64_MAX - (times - 1) ? INT64_MAX : first + (times - 1);
  PutFigure(table, field, DecimalText(count).view());
}

void PutFieldIncAligned(kit::Table& table, const kit::Table::FieldRef& field, std::size_t width) {
  char* bytes = table.FieldBytes(field);
  if (bytes != nullptr && static_cast<std::size_t>(field.width) == width && CountUpInPlace(bytes, width, true)) return;
  const DecimalText count(IncrementedCount(table.FieldView(field)));
  width = std::max(width, WidthOf(table, field));  // a field widened since
  std::string padded;
  if (count.size < width) padded.assign(width - count.size, ' ');
  padded.append(count.view());
  PutFigure(table, field, padded, true);
}

std::string FieldAdd(platform::Console& console, kit::Table& table, std::string_view field, std::string_view value) {
  return FieldAdd(console, table, table.Field(field), value);
}

std::string FieldAdd(platform::Console& console, kit::Table& table, const kit::Table::FieldRef& field,
                     std::string_view value) {
  int64_t add;
  ParseInteger(value, INT64_MIN, INT64_MAX, add);  // 0 when unreadable
  return std::string(DecimalText(FieldSum(console, table, field, add)).view());
}

void PutNumber(kit::Table& table, const kit::Table::FieldRef& field, int64_t value) {
  PutFigure(table, field, DecimalText(value).view());
}

void AddToField(platform::Console& console, kit::Table& table, const kit::Table::FieldRef& field, int64_t add) {
  // The usual sum, plain digits in the field's own bytes, is added to there.
  char* stored = table.FieldBytes(field);
  if (stored != nullptr && AddInPlace(stored, static_cast<std::size_t>(field.width), add)) return;
  const int64_t sum = FieldSum(console, table, field, add);
  if (sum >= 0 && sum < 100000000) {  // the usual sum, written on its digits at once
    char text[8];
    table.FieldPut(field, std::string_view(text, WritePlainNumber(static_cast<uint32_t>(sum), text)));
    return;
  }
  PutNumber(table, field, sum);
}

void PutFieldAdd(platform::Console& console, kit::Table& table, const kit::Table::FieldRef& field,
                 std::string_view value) {
  int32_t plain;
  int64_t add = 0;
  if (ReadInt32(value, plain))
    add = plain;
  else
    ParseInteger(value, INT64_MIN, INT64_MAX, add);  // 0 when unreadable
  AddToField(console, table, field, add);
}

bool FieldDiffers(kit::Table& table, std::string_view field, std::string_view text) {
  return FieldDiffers(table, table.Field(field), text);
}

bool FieldDiffers(kit::Table& table, const kit::Table::FieldRef& field, std::string_view text) {
  return !SameText(TrimRightView(table.FieldView(field)), text);
}

}  // namespace veskor
