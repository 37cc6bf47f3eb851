// The MHS log phase: reads the hub's free-text log, recognises its line shapes and
// hands every message to the accounting.
#pragma once

#include "base/count_gate.h"
#include "base/day_traffic.h"
#include "base/run_values.h"
#include "report/report_output.h"
#include "worktables/work_tables.h"

namespace veskor {

// The whole phase: opens ROUTE and MSGTOT, loads the totals, reads opt.LogFileName
// and saves the totals. A log that ends before or right after its header ends the
// run here (RunEnd, exit code 0). With `traffic`, every message counted and the
// bytes of every size line are also counted there under the date line in force.
// With `counted`, the count of ALL is raised there as the messages are counted (for
// a pass that runs meanwhile and waits for it).
void ReadLogFile(const RunOptions& opt, WorkTables& tables, ReportOutput& out, ReaderState& rd, MsgTotals& totals,
                 DayTraffic* traffic = nullptr, CountGate* counted = nullptr);

}  // namespace veskor
