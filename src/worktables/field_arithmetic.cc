// Field arithmetic on the decimal texts of the work tables. The usual texts (a plain
// count, a sum of plain digits) are worked on their bytes; every other text goes
// through the program's number conversion.
#include "worktables/field_arithmetic.h"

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

// FieldInc's count of the field's stored text.
uint16_t IncrementedCount(std::string_view stored) {
  uint16_t count;
  ParseUInt16(TrimRightView(stored), count);  // 0 when unreadable
  return static_cast<uint16_t>(count + 1);
}

// FieldAdd's sum, of a value already converted. Always inline: it runs for three
// fields of every call and two of every transfer.
[[gnu::always_inline]] inline int32_t FieldSum(platform::Console& console, kit::Table& table,
                                               const kit::Table::FieldRef& field, int32_t add) {
  const std::string_view text = table.FieldView(field);
  int32_t stored;
  uint32_t plain;
  if (ReadPlainNumber(text, plain))  // the usual case: read on whole words
    stored = static_cast<int32_t>(plain);
  else if (!ParseInt32(TrimRightView(text), stored))
    console.Bell();
  // A 32-bit sum that wraps, as a 32-bit count does.
  uint32_t sum = static_cast<uint32_t>(stored) + static_cast<uint32_t>(add);
  return static_cast<int32_t>(sum);
}

}  // namespace

std::string FieldInc(kit::Table& table, std::string_view field) { return FieldInc(table, table.Field(field)); }

std::string FieldInc(kit::Table& table, const kit::Table::FieldRef& field) {
  return std::string(DecimalText(IncrementedCount(table.FieldView(field))).view());
}

void PutFieldInc(kit::Table& table, const kit::Table::FieldRef& field) {
  // The usual case, a plain count, counts up on its digits where they are stored.
  char* stored = table.FieldBytes(field);
  if (stored != nullptr && CountUpInPlace(stored, static_cast<std::size_t>(field.width), false)) return;
  table.FieldPut(field, DecimalText(IncrementedCount(table.FieldView(field))).view());
}

void PutFieldIncAligned(kit::Table& table, const kit::Table::FieldRef& field, std::size_t width) {
  char* bytes = table.FieldBytes(field);
  if (bytes != nullptr && static_cast<std::size_t>(field.width) == width && CountUpInPlace(bytes, width, true)) return;
  const DecimalText count(IncrementedCount(table.FieldView(field)));
  std::string padded;
  if (count.size < width) padded.assign(width - count.size, ' ');
  padded.append(count.view());
  table.FieldPut(field, padded);
}

std::string FieldAdd(platform::Console& console, kit::Table& table, std::string_view field, std::string_view value) {
  return FieldAdd(console, table, table.Field(field), value);
}

std::string FieldAdd(platform::Console& console, kit::Table& table, const kit::Table::FieldRef& field,
                     std::string_view value) {
  return std::string(DecimalText(FieldSum(console, table, field, Int32Or0(value))).view());
}

void PutNumber(kit::Table& table, const kit::Table::FieldRef& field, int64_t value) {
  table.FieldPut(field, DecimalText(value).view());
}

void AddToField(platform::Console& console, kit::Table& table, const kit::Table::FieldRef& field, int32_t add) {
  const int32_t sum = FieldSum(console, table, field, add);
  if (sum >= 0 && sum < 100000000) {  // the usual sum, written on its digits at once
    char text[8];
    table.FieldPut(field, std::string_view(text, WritePlainNumber(static_cast<uint32_t>(sum), text)));
    return;
  }
  table.FieldPut(field, DecimalText(sum).view());
}

void PutFieldAdd(platform::Console& console, kit::Table& table, const kit::Table::FieldRef& field,
                 std::string_view value) {
  int32_t add;
  ReadInt32(value, add);  // 0 when unreadable
  AddToField(console, table, field, add);
}

bool FieldDiffers(kit::Table& table, std::string_view field, std::string_view text) {
  return FieldDiffers(table, table.Field(field), text);
}

bool FieldDiffers(kit::Table& table, const kit::Table::FieldRef& field, std::string_view text) {
  return !SameText(TrimRightView(table.FieldView(field)), text);
}

}  // namespace veskor
