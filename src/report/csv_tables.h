// The CSV tables: each report's table as one RFC 4180 file (UTF-8, CR LF line ends,
// a header row, the figures as the text report shows them without their padding),
// and the traffic per day and per hour. Named after the hub and the report:
//   [Hub]-CALLLOG.CSV   CALL RECORD LOG, a row per host and the TOTALS row
//   [Hub]-CALLSUM.CSV   its other figures: successful calls, session errors, the
//                       Known-Hosts and Call-Totals blocks (Section, Item, Count)
//   [Hub]-HOSTSTAT.CSV  HOST CALL STATS
//   [Hub]-MSGTOTAL.CSV  MESSAGE TOTAL REPORT (Section, Item, Count)
//   [Hub]-MSGHOST.CSV   MESSAGES BY HOST
//   [Hub]-ROUTING.CSV   MAIL ROUTING STATS with its TOTALS row
//   [Hub]-TOPUSERS.CSV  TOP 20 USERS
//   [Hub]-TRANSFER.CSV  TRANSFER RECORD LOG with its TOTALS row
//   [Hub]-DAYS.CSV      traffic per day (Date, Calls, Failed, Connect, Messages, Bytes)
//   [Hub]-HOURS.CSV     traffic per hour of the day, over all days
// The part after the hub is at most eight letters, as the program's other names.
#pragma once

#include <string>
#include <vector>

#include "base/day_traffic.h"
#include "report/report_tables.h"

namespace veskor {

struct CsvTable {
  std::string stem;  // the part of the name after "[Hub]-"
  std::string text;  // the whole file
};

// The report part of the file name of a report's table (`items`: of its items and
// figures): a fixed name for the program's reports, else the first eight letters
// and digits of the title.
std::string CsvStem(const std::string& title, bool items);

std::vector<CsvTable> CsvTables(const std::vector<CollectedReport>& reports, const DayTraffic& traffic);

}  // namespace veskor
