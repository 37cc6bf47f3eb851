// Report lines: the one emitter of report lines (EmitLine) with its markup and
// screen paging, the report header block and end rule, the colour routines and the
// column helpers every report uses.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "report/report_line.h"

namespace veskor {

struct Run;

// Pages the screen, takes the markup off and sends the text to the screen, the text
// report, the printer (with PRN, unless marked not for it) and the worksheet
// (unless marked not for it). A line is cut to 255 characters first.
void EmitLine(Run& run, std::string_view marked_line);

void ReportHeader(Run& run, std::string_view title, std::string_view underline);
void ReportEndRule(Run& run);

// Saves the current text attribute (one saved value), then sets the colours.
void SetColours(Run& run, int foreground, int background);
void RestoreColours(Run& run);

std::string RightAlign(std::string_view text, int width);
std::string LeftAlign(std::string_view text, int width);
void AddFieldValue(int32_t& total, std::string_view text);
std::string IntText(int32_t value, int width);

// Shared report frame pieces:
// PageTitle := title, and with PRN the printed report begins (PrintPageHeader).
void BeginPrintedReport(Run& run, std::string_view title);
// With PRN the printed report ends (PageEnd).
void EndPrintedReport(Run& run);
// Unless NoPause: the prompt at the cursor (no line end) and a wait for one key.
void ClosingPrompt(Run& run, std::string_view prompt);

inline constexpr std::string_view kReportCompletePrompt = "Report complete ... press any key to continue";

}  // namespace veskor
