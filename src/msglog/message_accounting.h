// Message and routing accounting: every message the log reader finds is counted in
// the running totals (MsgTotals, kept between runs in the one record of MSGTOT), per
// user in ROUTE and per host in HUBS; delivery errors go to the error log. A host is
// the hub's own when it equals LogHostName exactly.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "run/text_ops.h"
#include "worktables/table_kit.h"

namespace veskor {

struct Run;
struct WorkTables;

// The sender and recipient of the message being read: upper case, at most 8
// characters each. They keep their values from one message to the next.
struct MessageAddresses {
  std::string SenderUser, SenderHost, RecipientUser, RecipientHost;
};

// The ROUTE key of a user: a leading blank for the hub's own host, then host "@" user.
std::string RouteKey(std::string_view host, std::string_view user, std::string_view log_host);

// The ROUTE and HUBS fields a message counts in, named once for the phase: good
// while both tables stay bound as they were when MessageFieldsOf resolved them.
struct RouteFields {
  kit::Table::FieldRef USER, WORKGROUP, SENT, RECEIVED, TOTALMSG;
};
struct HubMessageFields {
  kit::Table::FieldRef MSG_SENT, MSG_REC;
};
struct MessageFields {
  RouteFields route;
  HubMessageFields hubs;
};
// Resolves the fields on the tables as they are bound now (ROUTE and HUBS open).
MessageFields MessageFieldsOf(WorkTables& tables);

// The ROUTE rows of the keys and the HUBS rows of the hosts counted so far in one
// phase, by their text: ROUTE and HUBS rows never move and, while messages are
// counted, rows are only added to ROUTE, one for each key without one. So a key
// whose row was found or added once is reached again by its number, and a host
// without a HUBS row needs no second look. One entry per key and host seen; good
// while both tables stay open as they were.
struct KnownRows {
  using Rows = ShortTextMap<long>;
  Rows route;  // ROUTE key -> its record number
  Rows hubs;   // host -> its HUBS record number, 0 when it has none
};

// Counts one message: ALL and one of INTERNAL, SENT, RECEIVED, HVIA; the sender's
// and recipient's ROUTE records (added when missing); the two hosts' HUBS records
// when they exist. Needs ROUTE (ROUTE index controlling) and HUBS open; `fields`
// resolved on them and `rows` filled only by calls on the tables as they are now.
// The forms without `rows` look every record up; the one without `fields` also
// resolves them on each call.
void AccountMessage(Run& run, const MessageFields& fields, KnownRows& rows, const MessageAddresses& message);
void AccountMessage(Run& run, const MessageFields& fields, const MessageAddresses& message);
void AccountMessage(Run& run, const MessageAddresses& message);

// Tests a routing recipient line for "No rights", "Unknown user" and "Unreachable
// host" (each independently); each one found writes a three-line entry to the error
// log, counts in NO_RIGHTS, UNDELIV or UNREACH and sets ErrorsLogged.
void CheckDeliveryErrors(Run& run, const MessageAddresses& message, std::string_view line);

// Adds a size line's byte count to BYTES_REC and its attachment count, when above 0,
// to ATTACH. Each text counts when it reads as a number, whatever the other holds.
void CountMessageSize(Run& run, std::string_view size_text, std::string_view count_text);

// Starts the totals at 0, or, when MSGTOT was kept (MsgTotNew false), at the values
// of its record; a field that does not read counts as 0.
void LoadMsgTotals(Run& run);
// Writes the totals, right-aligned in 9, into MSGTOT's single record (appended when
// the table is new, written back over the first record otherwise).
void SaveMsgTotals(Run& run);

}  // namespace veskor
