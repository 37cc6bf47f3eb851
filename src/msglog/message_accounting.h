// Message and routing accounting: every message the log reader finds is counted in
// the running totals (MsgTotals, kept between runs in the one record of MSGTOT), per
// user in ROUTE and per host in HUBS; delivery errors go to the error log. A host is
// the hub's own when it equals LogHostName exactly.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/comma_fields.h"
#include "base/run_values.h"
#include "report/report_output.h"
#include "worktables/row_cache.h"
#include "worktables/table_kit.h"
#include "worktables/work_tables.h"

namespace veskor {

// The sender and recipient of the message being read: upper case, at most 8
// characters each. They keep their values from one message to the next.
struct MessageAddresses {
  std::string SenderUser, SenderHost, RecipientUser, RecipientHost;
};

// The ROUTE key of a user: a leading blank for the hub's own host, then host "@" user.
std::string RouteKey(std::string_view host, std::string_view user, std::string_view log_host);

// What the accounting of one log phase works on: ROUTE (its ROUTE index controlling)
// and HUBS, open and bound as they were when this was made; the totals; the reader
// state (LogHostName decides the own host, the period end dates error entries,
// ErrorsLogged is set); the error log. The fields counted on are named once, and the
// ROUTE and HUBS rows of the keys and hosts counted are remembered: while messages
// are counted, rows are only added to ROUTE, one for each key without one.
class RouteCountingThread;

struct MessageAccounting {
  MessageAccounting(WorkTables& tables, MsgTotals& totals, ReaderState& rd, ReportOutput& out);
  ~MessageAccounting();  // stops a ROUTE counting thread still running
  MessageAccounting(const MessageAccounting&) = delete;
  MessageAccounting& operator=(const MessageAccounting&) = delete;

  kit::Table& route;
  kit::Table& hubs;
  MsgTotals& totals;
  ReaderState& rd;
  ReportOutput& out;
  kit::Table::FieldRef USER, WORKGROUP, SENT, RECEIVED, TOTALMSG, MSG_SENT, MSG_REC;
  uint64_t route_binding = 0, hubs_binding = 0;  // the tables' bindings the fields were named in
  // Name the fields (again, once a widened field bound a table anew).
  void NameRouteFields();
  void NameHubFields();
  RowCache route_rows;  // ROUTE key -> its record number
  RowCache hub_rows;    // host -> its HUBS record number, 0 when it has none
  // The HUBS counts of the messages by record number, put into the records by
  // TakeInHubCounts: nothing else reads or writes HUBS while the log is read, and
  // a count kept here costs no visit to the record per message.
  struct HubCounts {
    int64_t sent = 0, received = 0;
    LineText host;
  };
  std::vector<HubCounts> hub_counts;
  // While set (StartRouteCounting), ROUTE is counted on a thread of its own and
  // nothing else may use ROUTE, route_rows or the ROUTE fields.
  std::unique_ptr<RouteCountingThread> route_thread;
};

// From now on ROUTE is counted on a thread of its own: the messages go to it in
// batches while the caller reads on (nothing changes when no thread can be had).
// A failure of ROUTE that it meets (reported to `errors` on the caller's thread) is
// reported when the caller has handed over the next batch, and so comes a batch or
// two of messages after where counting in turn would have met it.
void StartRouteCounting(MessageAccounting& accounting, kit::KitErrors& errors);
// Waits for the ROUTE counts of every message accounted and reports what the
// thread met; ROUTE is then the caller's again.
void FinishRouteCounting(MessageAccounting& accounting);

// Counts one message: ALL and one of INTERNAL, SENT, RECEIVED, HVIA; the sender's
// and recipient's ROUTE records (added when missing); the two hosts' HUBS records
// when they exist.
void AccountMessage(MessageAccounting& accounting, const MessageAddresses& message);

// Puts the HUBS counts of the messages accounted into their records, which are then
// as counting each message in them would have left them (the log pass does this at
// its end). A record that cannot be read is looked up again by its host.
void TakeInHubCounts(MessageAccounting& accounting);

// Tests a routing recipient line for "No rights", "Unknown user" and "Unreachable
// host" (each independently); each one found writes a three-line entry to the error
// log, counts in NO_RIGHTS, UNDELIV or UNREACH and sets ErrorsLogged.
void CheckDeliveryErrors(MessageAccounting& accounting, const MessageAddresses& message, std::string_view line);

// Adds a size line's byte count to BYTES_REC and its attachment count, when above 0,
// to ATTACH. Each text counts when it reads as a number, whatever the other holds.
void CountMessageSize(MsgTotals& totals, std::string_view size_text, std::string_view count_text);

// Starts the totals at 0, or, when MSGTOT was kept (`msgtot_new` false), at the
// values of its record; a field that does not read counts as 0.
void LoadMsgTotals(MsgTotals& totals, kit::Table& msgtot, bool msgtot_new);
// Writes the totals, right-aligned in 9, into MSGTOT's single record (appended when
// the table is new, written back over the first record otherwise).
void SaveMsgTotals(const MsgTotals& totals, kit::Table& msgtot, bool msgtot_new);

}  // namespace veskor
