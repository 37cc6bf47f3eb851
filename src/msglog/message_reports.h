// The four message reports printed at the end of the log phase: MESSAGE TOTAL
// REPORT (the running totals), MESSAGES BY HOST (HUBS), MAIL ROUTING STATS (every
// ROUTE record by its WORKGROUP key) and TOP 20 USERS (the hub's own users by
// decreasing TOTALMSG). They only read; every line goes through EmitLine.
#pragma once

#include <string>
#include <string_view>

#include "base/run_values.h"
#include "report/report_output.h"
#include "worktables/work_tables.h"

namespace veskor {

// White on blue (not restored), a cleared screen, the four reports, the end rule.
// Reads HUBS and ROUTE; the headings show the hub and the period of `rd`.
void MessageReports(ReportOutput& out, WorkTables& tables, ReaderState& rd, const MsgTotals& totals);

void MessageTotalReport(ReportOutput& out, ReaderState& rd, const MsgTotals& totals);
void MessagesByHost(ReportOutput& out, kit::Table& hubs, ReaderState& rd);
void MailRoutingStats(ReportOutput& out, kit::Table& route, ReaderState& rd);
// Switches ROUTE to its RTOTAL order and leaves it so.
void TopUsers(ReportOutput& out, kit::Table& route, ReaderState& rd);

// The host of a ROUTE key: the text before its first "@", without leading blanks.
std::string RouteHost(std::string_view workgroup);

}  // namespace veskor
