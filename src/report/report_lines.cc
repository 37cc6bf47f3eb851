// Report lines: the markup and the column helpers.
#include "report/report_lines.h"

#include "base/text_ops.h"

namespace veskor {

ReportLine ParseMarkup(std::string_view marked) {
  ReportLine line;
  std::string_view text = marked;
  if (text.size() > kMaxText) text = text.substr(0, kMaxText);
  // Each mark at most once, and only in this order.
  if (!text.empty() && text[0] == '`') {
    line.NoPrinter = true;
    text.remove_prefix(1);
  }
  if (!text.empty() && text[0] == '%') {
    line.SmallPrint = true;
    text.remove_prefix(1);
  }
  if (!text.empty() && text[0] == '.') {
    line.NoWorksheet = true;
    text.remove_prefix(1);
  }
  if (!text.empty() && text[0] == '!') {
    line.SingleLabel = true;
    text.remove_prefix(1);
  }
  if (!text.empty() && text[0] == '~') {
    line.Repeat = true;
    int16_t count = 0;
    ParseInt16(Copy(text, 2, 2), count);  // a count that is no number gives 0
    line.RepeatCount = count;
    line.RepeatChar = text.size() >= 4 ? text[3] : '\0';
    text.remove_prefix(text.size() >= 4 ? 4 : text.size());
  }
  line.Text = std::string(text);
  return line;
}

std::string RightAlign(std::string_view text, int width) {
  std::string_view value = TrimRightView(text);
  if (value.empty()) value = "0";
  // Built front to back: no insert at the front (GCC 12 warns falsely about those).
  std::string aligned;
  if (static_cast<int>(value.size()) < width) aligned.assign(static_cast<std::size_t>(width) - value.size(), ' ');
  aligned += value;
  return aligned;
}

std::string LeftAlign(std::string_view text, int width) {
  std::string value(text);
  if (static_cast<int>(value.size()) < width) value.append(static_cast<std::size_t>(width) - value.size(), ' ');
  return value;
}

void AddFieldValue(int64_t& total, std::string_view text) {
  int64_t value;
  if (ParseInteger(TrimRightView(text), INT64_MIN, INT64_MAX, value) && __builtin_add_overflow(total, value, &total))
    total = value < 0 ? INT64_MIN : INT64_MAX;
}

std::string IntText(int64_t value, int width) {
  std::string digits = std::to_string(value);
  if (static_cast<int>(digits.size()) < width) digits.insert(0, static_cast<std::size_t>(width) - digits.size(), ' ');
  return digits;
}

}  // namespace veskor
