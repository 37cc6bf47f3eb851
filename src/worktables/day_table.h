// DAYS.DBF, the per-day table: the traffic of the runs per day and hour of the day,
// one record per day and hour (DATE, HOUR, CALLS, FAILED, CONNECT, MESSAGES, BYTES;
// HOUR blank for the times that name no hour). It is a seventh work table, kept with
// KEEP and consolidated under APPEND like the six, but a run reads it whole and
// writes it anew, in order of date and hour, at its end: it needs no index.
#pragma once

#include "base/day_traffic.h"
#include "worktables/kit_errors.h"

namespace veskor {

inline constexpr const char* kDayTableName = "DAYS";
inline constexpr const char* kDayTableFile = "DAYS.DBF";

// Creates an empty DAYS.DBF (replacing one of that name).
void CreateDayTable(kit::KitErrors& errors);
// Adds every record of DAYS.DBF (of the work area) to `traffic`; a count that does
// not read counts as 0, a blank or unreadable HOUR as kNoHour, a DATE that holds no
// date as day kNoDate.
void LoadDayTable(DayTraffic& traffic, kit::KitErrors& errors);
// Writes `traffic` as DAYS.DBF, one record per day and hour with anything counted.
// A figure too wide for its field ends the run as in the other tables; a file that
// cannot be closed with the I/O failure report.
void SaveDayTable(const DayTraffic& traffic, kit::KitErrors& errors);

}  // namespace veskor
