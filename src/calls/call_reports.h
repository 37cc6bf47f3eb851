// The two call reports, read from CALL: CALL RECORD LOG and HOST CALL STATS.
#pragma once

#include <string>
#include <string_view>

#include "base/run_values.h"
#include "report/report_output.h"
#include "worktables/table_kit.h"

namespace veskor {

// Both walk `call` (the CALL table) in HOST order and send every line through the
// report output; the heading shows the hub and the period of `rd`.
void CallRecordLog(ReportOutput& out, kit::Table& call, ReaderState& rd);
void HostCallStats(ReportOutput& out, kit::Table& call, ReaderState& rd);
// The 7-character name of a connection type code ("Local  ", "Remote ", "Int-Net",
// "Gateway", "Discard" or "Unknown"); a code that is no number counts as 0.
std::string ConnectionName(std::string_view con_type);

// The computed columns of one HOST CALL STATS line, before their column alignment.
struct HostFigures {
  std::string total_calls;    // RES0 + RES2, no decimals, right-aligned in 5
  std::string fail_percent;   // RES2 / (RES0 + RES2) x 100, 2 decimals; "100.00" without OK calls
  std::string average_setup;  // (TOT - (IN + OUT)) / RES0, 1 decimal, right-aligned in 5; "N/A"
};
// From the stored field texts (trailing blanks allowed; a text that is no number
// counts as 0). Halves round away from zero on the exact decimal value.
HostFigures ComputeHostFigures(std::string_view res0, std::string_view res2, std::string_view tot_durat,
                               std::string_view in_durat, std::string_view out_durat);

}  // namespace veskor
