// The call record phase: reads the call record file into CALL, SESSION and HUBS,
// counts session errors and writes hang and serial-number reports to the error log.
#pragma once

#include <string_view>

#include "base/day_traffic.h"
#include "base/run_values.h"
#include "report/report_output.h"
#include "worktables/work_tables.h"

namespace veskor {

// The whole call phase: reads the header of opt.CallFileName (it sets
// rd.HubHostName), opens HUBS, SESSION and CALL and the report outputs, and counts
// every call record line; it leaves the period texts, RecordDay, SessionErrors and
// ErrorsLogged in `rd`. A missing file or an invalid header ends the run (RunEnd,
// exit code 0); a failed read ends it with the I/O failure report. With `traffic`,
// every call taken is also counted there under its date and the hour it started.
void ReadCallFile(const RunOptions& opt, WorkTables& tables, ReportOutput& out, ReaderState& rd,
                  DayTraffic* traffic = nullptr);

// True when the three times are numbers and total - (inbound + outbound), the
// set-up and hang-up time, lies between 0 and 1000 seconds inclusive.
bool SessionValid(std::string_view total, std::string_view outbound, std::string_view inbound);

}  // namespace veskor
