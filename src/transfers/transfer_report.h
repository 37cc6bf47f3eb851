// The TRANSFER RECORD LOG, the closing summary and the printed error log.
#pragma once

namespace veskor {

struct Run;

// Prints the report and then runs the closing summary.
void TransferRecordLog(Run& run);

}  // namespace veskor
