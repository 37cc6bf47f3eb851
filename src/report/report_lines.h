// What the reports share around their lines: the column helpers every report line
// is built with and the prompt that ends most reports.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "report/report_line.h"

namespace veskor {

// Trailing blanks off; an empty text becomes "0"; blanks in front up to `width`
// (a longer text is returned whole).
std::string RightAlign(std::string_view text, int width);
// Blanks appended up to `width` (a longer text is returned whole).
std::string LeftAlign(std::string_view text, int width);
// Adds the text, read as a signed 64-bit number once its trailing blanks are off, to
// `total`; a text that is no number adds nothing.
void AddFieldValue(int64_t& total, std::string_view text);
// The value in decimal with blanks in front up to `width` (never cut).
std::string IntText(int64_t value, int width);

inline constexpr std::string_view kReportCompletePrompt = "Report complete ... press any key to continue";

}  // namespace veskor
