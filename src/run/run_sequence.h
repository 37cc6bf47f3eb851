// The run: banner, options, start messages, series names, report window, the
// phases in their fixed order, closing and erasing the work files.
#pragma once

#include <string>
#include <vector>

#include "base/run_values.h"
#include "platform/console.h"

namespace veskor {

// Runs the program with its parameters (the series name first) on `console` in the
// current directory; returns the exit code. Every way out closes what is open.
int RunVeskor(platform::Console& console, const std::vector<std::string>& params);

// The work files a run erases when it lands: SESSION always, the others unless
// KEEP was given (those then land with the reports).
std::vector<std::string> ErasedWorkFiles(const RunOptions& opt);

}  // namespace veskor
