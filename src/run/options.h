// The command line: banner, usage screen, option parsing, start messages, the
// names of the series files and the report window.
#pragma once

#include <string>
#include <vector>

#include "base/run_values.h"
#include "report/report_output.h"

namespace veskor {

inline constexpr const char* kVersionLine = "Veskor Ver 1.55";
inline constexpr const char* kCredits = "MHS 1.5 hub log statistics";

void ShowBanner(ReportOutput& out);
void ShowUsage(ReportOutput& out);

// Sets the options from the parameters (the series name first). Options are looked
// for only with two or more parameters, in parameters 1 to 8, each parameter tested
// against every option, only in all-capitals or all-small form.
RunOptions ParseOptions(const std::vector<std::string>& params);

// The lines after the options; with PRN the printer is set up among them.
void StartMessages(const RunOptions& opt, ReportOutput& out);
// Names the three input files, each as it is found (platform::FindInputFile), and
// aborts on the first that is not there; a series named with the extension of one
// of its files gets a second line that says to leave the extension off.
void BuildSeriesNames(RunOptions& opt);
// StartDay and EndDay; a malformed date ends the run with the date-format lines.
void SetDateWindow(RunOptions& opt);

}  // namespace veskor
