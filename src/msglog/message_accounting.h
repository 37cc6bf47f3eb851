// Message and routing accounting: every message the log reader finds is counted in
// the running totals (MsgTotals, kept between runs in the one record of MSGTOT), per
// user in ROUTE and per host in HUBS; delivery errors go to the error log. A host is
// the hub's own when it equals LogHostName exactly.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/text_ops.h"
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

// Record numbers remembered by short texts (ROUTE keys, hosts). A text of up to 23
// bytes is kept in its slot of an open-addressed table as three zero-padded words
// (the last byte holds the size), so a lookup is a few multiplies of the words and
// whole-word compares, with no string made; a longer text goes to a map. Rows
// returned stay valid until the next Add.
class RowMemory {
 public:
  RowMemory();
  // The row remembered for `text`, or nullptr.
  long* Find(std::string_view text) {
    if (text.size() > kMaxInline) return FindLong(text);
    Words word;
    ToWords(text, word);
    Slot& slot = Probe(word);
    return IsFree(slot) ? nullptr : &slot.row;
  }
  // Remembers `row` for `text`, which has none yet; returns where it is kept.
  long& Add(std::string_view text, long row);
  // The row of a text that has one; throws std::out_of_range for any other.
  long& at(std::string_view text);
  std::size_t size() const { return used_ + long_texts_.size(); }

 private:
  static constexpr std::size_t kMaxInline = 23;
  using Words = uint64_t[3];
  struct Slot {
    Words word;  // a last word of 0 (no size byte): free
    long row;
  };
  static bool IsFree(const Slot& slot) { return slot.word[2] == 0; }
  static void ToWords(std::string_view text, Words& word);
  // The slot of `word`: its own, or the free one where it would go.
  Slot& Probe(const Words& word) {
    // Multiplicative hashing: only the top bits of a product depend on every bit
    // of the words (the keys share their first bytes), so they pick the first slot.
    uint64_t h = (word[0] ^ (word[1] * 0xC2B2AE3D27D4EB4Fu) ^ (word[2] << 1)) * 0x9E3779B97F4A7C15u;
    for (std::size_t at = static_cast<std::size_t>(h >> shift_);; at = (at + 1) & mask_) {
      Slot& slot = slots_[at];
      if ((slot.word[0] == word[0] && slot.word[1] == word[1] && slot.word[2] == word[2]) || IsFree(slot))
        return slot;
    }
  }
  long* FindLong(std::string_view text);
  void Grow();

  std::vector<Slot> slots_;
  std::size_t mask_;
  int shift_;  // 64 less the bits of the slot count
  std::size_t used_ = 0;
  ShortTextMap<long> long_texts_;
};

// The ROUTE rows of the keys and the HUBS rows of the hosts counted so far in one
// phase, by their text: ROUTE and HUBS rows never move and, while messages are
// counted, rows are only added to ROUTE, one for each key without one. So a key
// whose row was found or added once is reached again by its number, and a host
// without a HUBS row needs no second look. One entry per key and host seen; good
// while both tables stay open as they were.
struct KnownRows {
  using Rows = RowMemory;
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
