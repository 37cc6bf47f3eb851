// The four message reports printed at the end of the log phase: MESSAGE TOTAL
// REPORT (the running totals), MESSAGES BY HOST (HUBS), MAIL ROUTING STATS (every
// ROUTE record by its WORKGROUP key) and TOP 20 USERS (the hub's own users by
// decreasing TOTALMSG). They only read; every line goes through EmitLine.
#pragma once

#include <string>
#include <string_view>

namespace veskor {

struct Run;

// White on blue (not restored), a cleared screen, the four reports, the end rule.
void MessageReports(Run& run);

void MessageTotalReport(Run& run);
void MessagesByHost(Run& run);
void MailRoutingStats(Run& run);
// Switches ROUTE to its RTOTAL order and leaves it so.
void TopUsers(Run& run);

// The host of a ROUTE key: the text before its first "@", without leading blanks.
std::string RouteHost(std::string_view workgroup);

}  // namespace veskor
