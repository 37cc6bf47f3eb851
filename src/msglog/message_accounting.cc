// Message accounting on the work tables. ROUTE counts are character fields: SENT and
// RECEIVED hold plain decimal text, TOTALMSG right-aligned in 9 so that the text
// order of its index is the numeric order. Counters wrap as 32-bit (table counts as
// 16-bit, as FieldInc counts) instead of overflowing. A message's keys and counts
// are put together in stack buffers: nothing is allocated per message.
#include "msglog/message_accounting.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <stdexcept>

#include "calls/call_reader.h"
#include "report/report_files.h"
#include "report/report_lines.h"
#include "run/run.h"
#include "base/text_ops.h"
#include "worktables/work_tables.h"

namespace veskor {

namespace {

// A 32-bit counter that wraps like the 32-bit arithmetic it models.
void AddTo(int32_t& counter, int32_t amount) {
  counter = static_cast<int32_t>(static_cast<uint32_t>(counter) + static_cast<uint32_t>(amount));
}

struct TotalField {
  const char* name;
  int32_t MsgTotals::*counter;
};

// The MSGTOT fields in the order of the table.
constexpr std::array<TotalField, 10> kTotalFields = {{
    {"ALL", &MsgTotals::ALL},
    {"RECEIVED", &MsgTotals::RECEIVED},
    {"SENT", &MsgTotals::SENT},
    {"INTERNAL", &MsgTotals::INTERNAL},
    {"HVIA", &MsgTotals::HVIA},
    {"BYTES_REC", &MsgTotals::BYTES_REC},
    {"ATTACH", &MsgTotals::ATTACH},
    {"UNREACH", &MsgTotals::UNREACH},
    {"NO_RIGHTS", &MsgTotals::NO_RIGHTS},
    {"UNDELIV", &MsgTotals::UNDELIV},
}};

constexpr std::size_t kTotalWidth = 9;  // TOTALMSG's text is right-aligned in 9

// FieldInc on TOTALMSG of the current record, written back right-aligned in
// kTotalWidth characters as RightAlign does: its text without trailing blanks read
// as a 16-bit unsigned number (0 when blank or unreadable), plus 1. The other
// counts count up with PutFieldInc, left-aligned.
void CountUpAligned(kit::Table& table, const kit::Table::FieldRef& field) {
  // The usual case, a plain count in its layout, counts up on its digits where they
  // are stored.
  char* bytes = table.FieldBytes(field);
  if (bytes != nullptr && field.width == kTotalWidth && CountUpInPlace(bytes, kTotalWidth, true)) return;
  const std::string_view stored = table.FieldView(field);
  uint16_t count;
  ParseUInt16(TrimRightView(stored), count);  // 0 when unreadable
  count = static_cast<uint16_t>(count + 1);
  char text[kTotalWidth];  // a 16-bit count has at most 5 digits
  std::size_t digits = static_cast<std::size_t>(std::to_chars(text, text + sizeof text, count).ptr - text);
  char padded[kTotalWidth];
  std::size_t blanks = kTotalWidth - digits;
  std::memset(padded, ' ', blanks);
  std::memcpy(padded + blanks, text, digits);
  table.FieldPut(field, std::string_view(padded, kTotalWidth));
}

// A message side's ROUTE key, the text RouteKey gives for a host that is (`own`) or
// is not the log's host, in a stack buffer when it fits (every key of two
// 8-character address parts does).
class RouteKeyText {
 public:
  RouteKeyText(bool own, const std::string& host, const std::string& user) {
    const std::size_t size = (own ? 1 : 0) + host.size() + 1 + user.size();
    char* at = size > sizeof fixed_ ? Spill(size) : fixed_;
    text_ = std::string_view(at, size);
    if (own) *at++ = ' ';
    std::memcpy(at, host.data(), host.size());
    at += host.size();
    *at++ = '@';
    std::memcpy(at, user.data(), user.size());
  }
  RouteKeyText(const RouteKeyText&) = delete;
  RouteKeyText& operator=(const RouteKeyText&) = delete;

  std::string_view text() const { return text_; }

 private:
  char* Spill(std::size_t size) {
    spill_.resize(size);
    return spill_.data();
  }

  char fixed_[32];
  std::string spill_;
  std::string_view text_;
};

// Makes the remembered row `row` of `table` the current one: false when it could
// not be read (the caller then looks the key up as it would without the memory).
bool GoToRow(kit::Table& table, long row) {
  table.Go(row);
  return table.RecNo() == row;
}

// Counts one side of a message in ROUTE: `count_field` is SENT or RECEIVED. Find
// reaches the key's record from any position and a new record is appended whatever
// the current one is, so no move to the top goes first (it would only read a record).
// The row found or appended is kept in `rows` for the key's next message.
void CountRoute(kit::Table& route, const RouteFields& fields, KnownRows::Rows& rows, std::string_view key,
                std::string_view user, const kit::Table::FieldRef& count_field) {
  long* known = rows.Find(key);
  bool at_row = known && GoToRow(route, *known);
  if (!at_row && route.Find(key)) {
    at_row = true;
    if (!known) known = &rows.Add(key, 0);
    *known = route.RecNo();
  }
  if (at_row) {
    PutFieldInc(route, count_field);
    CountUpAligned(route, fields.TOTALMSG);
    route.PutRec(route.RecNo());
    return;
  }
  route.Blank();
  route.FieldPut(fields.USER, user);
  route.FieldPut(fields.WORKGROUP, key);
  route.FieldPut(count_field, "1");
  route.FieldPut(fields.TOTALMSG, "        1");
  long count = route.RecordCount();
  route.Append();
  if (route.RecordCount() != count + 1) return;  // not stored: the next message looks again
  if (!known) known = &rows.Add(key, 0);
  *known = route.RecNo();
}

// Counts in an existing HUBS record of `host`; a host without one is skipped. The
// answer of the first look is kept in `rows`: no record is added to HUBS meanwhile.
void CountHub(kit::Table& hubs, KnownRows::Rows& rows, std::string_view host,
              const kit::Table::FieldRef& count_field) {
  long* known = rows.Find(host);
  if (!known) {
    long row = hubs.Find(host) ? hubs.RecNo() : 0;
    rows.Add(host, row);
    if (row == 0) return;
  } else {
    if (*known == 0) return;
    if (!GoToRow(hubs, *known)) {
      if (!hubs.Find(host)) return;
      *known = hubs.RecNo();
    }
  }
  PutFieldInc(hubs, count_field);
  hubs.PutRec(hubs.RecNo());
}

}  // namespace

RowMemory::RowMemory() : slots_(64), mask_(63), shift_(64 - 6) {}

void RowMemory::ToWords(std::string_view text, Words& word) {
  word[0] = word[1] = word[2] = 0;
  std::memcpy(word, text.data(), text.size());
  word[2] |= static_cast<uint64_t>(text.size() + 1) << 56;  // byte 23: never a text byte
}

long* RowMemory::FindLong(std::string_view text) {
  auto found = long_texts_.find(text);
  return found == long_texts_.end() ? nullptr : &found->second;
}

void RowMemory::Grow() {
  std::vector<Slot> old(slots_.size() * 2);
  old.swap(slots_);
  mask_ = slots_.size() - 1;
  --shift_;
  for (const Slot& slot : old)
    if (!IsFree(slot)) Probe(slot.word) = slot;
}

long& RowMemory::Add(std::string_view text, long row) {
  if (text.size() > kMaxInline) return long_texts_.emplace(text, row).first->second;
  if (2 * (used_ + 1) > slots_.size()) Grow();  // at most half full: short probes
  Words word;
  ToWords(text, word);
  Slot& slot = Probe(word);
  if (IsFree(slot)) {
    std::memcpy(slot.word, word, sizeof word);
    ++used_;
  }
  slot.row = row;
  return slot.row;
}

long& RowMemory::at(std::string_view text) {
  long* row = Find(text);
  if (!row) throw std::out_of_range("no row remembered for this text");
  return *row;
}

std::string RouteKey(std::string_view host, std::string_view user, std::string_view log_host) {
  std::string key;
  if (host == log_host) key += ' ';
  key.append(host);
  key += '@';
  key.append(user);
  return key;
}

MessageFields MessageFieldsOf(WorkTables& tables) {
  kit::Table& route = tables.ROUTE;
  kit::Table& hubs = tables.HUBS;
  return MessageFields{
      RouteFields{route.Field("USER"), route.Field("WORKGROUP"), route.Field("SENT"), route.Field("RECEIVED"),
                  route.Field("TOTALMSG")},
      HubMessageFields{hubs.Field("MSG_SENT"), hubs.Field("MSG_REC")},
  };
}

void AccountMessage(Run& run, const MessageAddresses& m) { AccountMessage(run, MessageFieldsOf(*run.tables), m); }

void AccountMessage(Run& run, const MessageFields& fields, const MessageAddresses& m) {
  KnownRows rows;  // empty: every record is looked up
  AccountMessage(run, fields, rows, m);
}

void AccountMessage(Run& run, const MessageFields& fields, KnownRows& rows, const MessageAddresses& m) {
  MsgTotals& t = run.msg;
  const std::string& own = run.rd.LogHostName;
  AddTo(t.ALL, 1);
  bool from_own = m.SenderHost == own;
  bool to_own = m.RecipientHost == own;
  if (from_own && to_own)
    AddTo(t.INTERNAL, 1);
  else if (from_own)
    AddTo(t.SENT, 1);
  else if (to_own)
    AddTo(t.RECEIVED, 1);
  else
    AddTo(t.HVIA, 1);

  kit::Table& route = run.tables->ROUTE;
  const RouteFields& rf = fields.route;
  CountRoute(route, rf, rows.route, RouteKeyText(from_own, m.SenderHost, m.SenderUser).text(), m.SenderUser, rf.SENT);
  CountRoute(route, rf, rows.route, RouteKeyText(to_own, m.RecipientHost, m.RecipientUser).text(), m.RecipientUser,
             rf.RECEIVED);

  kit::Table& hubs = run.tables->HUBS;  // as in CountRoute, Find needs no move first
  CountHub(hubs, rows.hubs, m.SenderHost, fields.hubs.MSG_SENT);
  CountHub(hubs, rows.hubs, m.RecipientHost, fields.hubs.MSG_REC);
}

void CheckDeliveryErrors(Run& run, const MessageAddresses& m, std::string_view line) {
  struct Phrase {
    std::string_view phrase;
    std::string_view heading;
    int32_t MsgTotals::*counter;
  };
  static constexpr std::array<Phrase, 3> kPhrases = {{
      {"No rights", "NO RIGHTS TO DELIVER MESSAGE: ", &MsgTotals::NO_RIGHTS},
      {"Unknown user", "UNKNOWN USER IN (UNDELIVERABLE) MESSAGE: ", &MsgTotals::UNDELIV},
      {"Unreachable host", "UNREACHABLE HOST IN MESSAGE: ", &MsgTotals::UNREACH},
  }};
  for (const Phrase& p : kPhrases) {
    if (!Contains(line, p.phrase)) continue;
    ErrorLogLine(run, p.heading);
    ErrorLogLine(run, m.SenderUser + "@" + m.SenderHost + " to " + m.RecipientUser + "@" + m.RecipientHost +
                          " on " + run.rd.PeriodEndDate + " at " + run.rd.PeriodEndTime);
    ErrorLogLine(run, ErrorRule());
    AddTo(run.msg.*p.counter, 1);
    run.rd.ErrorsLogged = true;
  }
}

void CountMessageSize(Run& run, std::string_view size_text, std::string_view count_text) {
  int32_t size = 0, count = 0;
  if (ParseInt32(size_text, size)) AddTo(run.msg.BYTES_REC, size);
  if (ParseInt32(count_text, count) && count > 0) AddTo(run.msg.ATTACH, count);
}

void LoadMsgTotals(Run& run) {
  run.msg = MsgTotals{};
  if (run.MsgTotNew) return;
  kit::Table& msgtot = run.tables->MSGTOT;
  msgtot.GetRec(kit::Move::Top);
  for (const TotalField& f : kTotalFields) AddFieldValue(run.msg.*f.counter, msgtot.FieldGet(f.name));
}

void SaveMsgTotals(Run& run) {
  kit::Table& msgtot = run.tables->MSGTOT;
  if (run.MsgTotNew)
    msgtot.Blank();
  else
    msgtot.GetRec(kit::Move::Top);
  for (const TotalField& f : kTotalFields) msgtot.FieldPut(f.name, IntText(run.msg.*f.counter, 9));
  if (run.MsgTotNew)
    msgtot.Append();
  else
    msgtot.PutRec(msgtot.RecNo());
}

}  // namespace veskor
