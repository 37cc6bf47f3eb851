// The transfer record phase: ties every transfer line to a SESSION row by its
// session ID and counts it in TRANS under that row's host. A SESSION row serves one
// lookup only (it is marked used), and consecutive lines with one ID share a lookup.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/count_gate.h"
#include "base/run_values.h"
#include "report/report_output.h"
#include "worktables/table_kit.h"
#include "worktables/work_tables.h"

namespace veskor {

// The whole phase: reads the header of opt.TransferFileName (a missing file or an
// invalid header aborts the run; it sets rd.HubHostName again), opens TRANS and
// counts every transfer line; reading stops with "OUT OF RANGE" once more transfers
// are counted than totals.ALL. SESSION must be open; TRANS and SESSION stay open
// for the transfer report.
void ReadTransferFile(const RunOptions& opt, WorkTables& tables, ReportOutput& out, ReaderState& rd,
                      const MsgTotals& totals);
// The same, while the log pass is still counting: `messages` is its count of ALL so
// far, closed once final.
void ReadTransferFile(const RunOptions& opt, WorkTables& tables, ReportOutput& out, ReaderState& rd,
                      CountGate& messages);

// Takes the first SESSION row with `id` (blank-padded or cut to the 16 characters of
// the key) that is not yet used and whose DATE lies in StartDay..EndDay, marks it
// used (VALID "*") and leaves it the current row: true. Unused rows with the ID whose
// date lies outside the window are marked used on the way. False when no such row.
bool FindSession(kit::Table& session, const RunOptions& opt, std::string_view id);

// What the lookups of one pass have learnt: which SESSION rows a lookup has visited,
// one bit per row. The rows of an ID are visited in index order, so its visited rows
// come first among them; a lookup has the index skip those by halves (the IDs come
// in rising order for the most part, which the index finds from where it last
// stopped) and reads and uses the others up to the one it serves. The memory holds
// while nothing but FindSession changes SESSION; it is made once SESSION is open,
// and names the SESSION fields a lookup reads there and then.
//
// With `known`, the rows the run stored itself: a known row was stored with a blank
// VALID and not since, so it is unused until a lookup visits it, and the bit is then
// its only mark (the row is not written); its HOST and SESS_ERR come from memory, and
// its DATE is read only when not every known row's day lies in the window. The other
// rows are read and marked in the file.
struct SessionWalks {
  explicit SessionWalks(kit::Table& session, const SessionRows* known_rows = nullptr)
      : VALID(session.Field("VALID")),
        DATE(session.Field("DATE")),
        HOST(session.Field("HOST")),
        SESS_ERR(session.Field("SESS_ERR")),
        known(known_rows) {}

  bool Visited(uint32_t row) const { return row / 64 < visited.size() && (visited[row / 64] >> (row % 64) & 1) != 0; }
  void Visit(uint32_t row) {
    if (row / 64 >= visited.size()) visited.resize(row / 64 + 1, 0);
    visited[row / 64] |= uint64_t{1} << (row % 64);
  }

  std::vector<uint64_t> visited;  // bit `row % 64` of word `row / 64`
  std::vector<uint32_t> rows;     // room for listing an ID's rows (a table holds fewer than 2^32)
  // The day numbers of the DATE texts read, by the text's eight bytes: a series
  // has few dates, each on many rows.
  std::unordered_map<uint64_t, int32_t> days;
  kit::Table::FieldRef VALID, DATE, HOST, SESS_ERR;
  const SessionRows* known;
  // The row the last lookup that succeeded took: its HOST (full width; good until
  // SESSION's buffer next changes) and whether it carries the session-error mark.
  std::string_view host;
  bool session_error = false;
};

// FindSession with the pass's memory: the same answer, the same rows marked.
bool FindSession(kit::Table& session, const RunOptions& opt, std::string_view id, SessionWalks& walks);

}  // namespace veskor
