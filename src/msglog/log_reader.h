// The MHS log phase: reads the hub's free-text log, recognises its line shapes and
// hands every message to the accounting; ends with the four message reports.
#pragma once

namespace veskor {

struct Run;

// The whole phase. A log that ends before or right after its header ends the run
// here (RunEnd, exit code 0) after closing the open work tables and the outputs.
void ReadLogFile(Run& run);

}  // namespace veskor
