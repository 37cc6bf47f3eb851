// The program's texts (code page 437) as the reports to look at write them: UTF-8,
// escaped for HTML, or as one field of a CSV table (RFC 4180).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace veskor {

// UTF-8 of a code page 437 text: printable ASCII, CR, LF and tab as they are, every
// other byte as the character the screen shows for it.
std::string Utf8Text(std::string_view cp437);
// Utf8Text with &, <, >, " and ' written as character references: safe between tags
// and inside a quoted attribute.
std::string HtmlText(std::string_view cp437);

// A file name as part of a relative URL: letters, digits, ".", "-" and "_" as they
// are, every other byte of its UTF-8 as %XX.
std::string UrlPart(std::string_view cp437);

// One CSV field in UTF-8: quoted (with its quotes doubled) when it holds a comma, a
// quote, a CR or an LF, else as it is.
std::string CsvField(std::string_view cp437);
// The fields joined by commas, ended by CR LF.
std::string CsvRow(const std::vector<std::string>& cp437_fields);

// A whole number in plain decimal digits (a minus sign in front when negative).
std::string Decimal(int64_t value);
// The day of a day number as the program writes dates, DD/MM/YY (the year in full
// when it has more than two digits); "" for a number that names no date.
std::string DayText(int32_t day_number);

}  // namespace veskor
