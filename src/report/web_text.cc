// Texts for the reports to look at.
#include "report/web_text.h"

#include <cstdio>

#include "base/day_numbers.h"
#include "platform/console.h"

namespace veskor {

namespace {

// Bytes that stand for themselves in UTF-8: printable ASCII and the line breaks and
// tab (which a text of the program holds only where it puts them itself).
bool Plain(unsigned char byte) { return (byte >= 0x20 && byte < 0x7F) || byte == '\r' || byte == '\n' || byte == '\t'; }

// Appends the code page 437 character `c` in UTF-8.
void AppendUtf8(std::string& text, char c) {
  // Where char is signed, bytes from 0x80 up are negative; the conversion gives them their code
  // page positions 128 to 255.
  const unsigned char byte = static_cast<unsigned char>(c);
  if (Plain(byte))
    text += c;
  else
    text.append(platform::Cp437ToUtf8(byte));
}

}  // namespace

std::string Utf8Text(std::string_view cp437) {
  std::string text;
  // Only a lower bound, since a converted character can take two or three bytes.
  text.reserve(cp437.size());
  for (char c : cp437) AppendUtf8(text, c);
  return text;
}

std::string HtmlText(std::string_view cp437) {
  std::string text;
  text.reserve(cp437.size());
  for (char c : cp437) {
    // Each input character is looked at once, so the & of a reference just written is not escaped
    // again, while one already in the input is: "A&amp;" becomes "A&amp;amp;".
    switch (c) {
      case '&':
        text += "&amp;";
        break;
      case '<':
        text += "&lt;";
        break;
      case '>':
        text += "&gt;";
        break;
      case '"':
        text += "&quot;";
        break;
      case '\'':
        text += "&#39;";
        break;
      default:
        AppendUtf8(text, c);
    }
  }
  return text;
}

std::string UrlPart(std::string_view cp437) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string url;
  // Converting first means one character can give several escapes: 0x84 becomes the bytes C3 A4
  // and so %C3%A4. A slash is escaped too, so the result stays a single path segment.
  for (char c : Utf8Text(cp437)) {
    const unsigned char byte = static_cast<unsigned char>(c);
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '-' ||
        c == '_') {
      url += c;
    } else {
      url += '%';
      // The unsigned byte keeps both indexes within 0 to 15.
      url += kHex[byte >> 4];
      url += kHex[byte & 15];
    }
  }
  return url;
}

std::string CsvField(std::string_view cp437) {
  const std::string text = Utf8Text(cp437);
  // The original bytes can be tested because these four characters convert to themselves. Blanks
  // at the ends and an empty field need no quotes.
  if (std::string_view(cp437).find_first_of(",\"\r\n") == std::string_view::npos) return text;
  std::string quoted = "\"";
  for (char c : text) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  quoted += '"';
  return quoted;
}

std::string CsvRow(const std::vector<std::string>& cp437_fields) {
  std::string row;
  for (std::size_t i = 0; i < cp437_fields.size(); ++i) {
    if (i > 0) row += ',';
    row += CsvField(cp437_fields[i]);
  }
  row += "\r\n";
  return row;
}

std::string Decimal(int64_t value) { return std::to_string(value); }

std::string DayText(int32_t day_number) {
  if (!IsDay(day_number)) return "";
  int32_t year, month, day;
  DayToDate(day_number, year, month, day);
  // Room for three int32_t values of up to 11 characters, two slashes and the NUL.
  char text[40];
  // Year 5 is written 05, while 2000 and negative years take the other branch.
  if (year >= 0 && year < 100)
    std::snprintf(text, sizeof text, "%02d/%02d/%02d", day, month, year);
  else
    std::snprintf(text, sizeof text, "%02d/%02d/%d", day, month, year);
  return text;
}

}  // namespace veskor
