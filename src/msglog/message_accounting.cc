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
#include <system_error>
#include <utility>

#include "base/text_ops.h"
#include "report/report_files.h"
#include "report/report_lines.h"
#include "worktables/batch_thread.h"
#include "worktables/field_arithmetic.h"

namespace veskor {

namespace {

// A 64-bit total: it does not wrap (it would stop at its largest value first).
void AddTo(int64_t& counter, int64_t amount) {
  if (__builtin_add_overflow(counter, amount, &counter)) counter = amount < 0 ? INT64_MIN : INT64_MAX;
}

struct TotalField {
  const char* name;
  int64_t MsgTotals::*counter;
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

// A message side's ROUTE key, the text RouteKey gives for a host that is (`own`) or
// is not the log's host, in a stack buffer when it fits (every key of two
// 8-character address parts does).
class RouteKeyText {
 public:
  RouteKeyText(bool own, std::string_view host, std::string_view user) {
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

// Counts one side of a message in ROUTE: `count_field` is SENT or RECEIVED. Find
// reaches the key's record from any position and a new record is appended whatever
// the current one is, so no move to the top goes first (it would only read a record).
void CountRoute(MessageAccounting& a, std::string_view key, std::string_view user,
                const kit::Table::FieldRef& count_field) {
  kit::Table& route = a.route;
  if (GoToKeyRow(route, a.route_rows, key)) {
    PutFieldInc(route, count_field);
    PutFieldIncAligned(route, a.TOTALMSG, kTotalWidth);
    route.PutRec(route.RecNo());
    return;
  }
  route.Blank();
  route.FieldPut(a.USER, user);
  route.FieldPut(a.WORKGROUP, key);
  route.FieldPut(count_field, "1");
  PutFieldIncAligned(route, a.TOTALMSG, kTotalWidth);  // 1, right-aligned in the field's width
  AppendKeyRow(route, a.route_rows, key);
}

// Counts a message's sender and recipient in ROUTE.
void CountRoutes(MessageAccounting& a, bool from_own, std::string_view sender_host, std::string_view sender_user,
                 bool to_own, std::string_view recipient_host, std::string_view recipient_user) {
  if (a.route.Binding() != a.route_binding) a.NameRouteFields();  // a count widened a field
  CountRoute(a, RouteKeyText(from_own, sender_host, sender_user).text(), sender_user, a.SENT);
  CountRoute(a, RouteKeyText(to_own, recipient_host, recipient_user).text(), recipient_user, a.RECEIVED);
}

// Counts in an existing HUBS record of `host`; a host without one is skipped. The
// answer of the first look is kept: no record is added to HUBS meanwhile. The count
// waits in hub_counts for TakeInHubCounts, but for a field the table lacks, which
// is reported at each use as ever.
void CountHub(MessageAccounting& a, std::string_view host, bool sent) {
  const kit::Table::FieldRef& count_field = sent ? a.MSG_SENT : a.MSG_REC;
  const long* known = a.hub_rows.Find(host);
  if (known == nullptr || count_field.number < 0) {
    if (!GoToKeyRow(a.hubs, a.hub_rows, host)) return;
    if (count_field.number < 0) {
      PutFieldInc(a.hubs, count_field);
      a.hubs.PutRec(a.hubs.RecNo());
      return;
    }
    known = a.hub_rows.Find(host);
  }
  if (*known <= 0) return;
  const std::size_t row = static_cast<std::size_t>(*known);
  if (row >= a.hub_counts.size()) a.hub_counts.resize(row + 1);
  MessageAccounting::HubCounts& counts = a.hub_counts[row];
  if (counts.sent == 0 && counts.received == 0) counts.host.assign(host);
  AddTo(sent ? counts.sent : counts.received, 1);
}

}  // namespace

std::string RouteKey(std::string_view host, std::string_view user, std::string_view log_host) {
  std::string key;
  if (host == log_host) key += ' ';
  key.append(host);
  key += '@';
  key.append(user);
  return key;
}

// The ROUTE counts of the messages, on a thread of their own, a batch of messages at
// a time.
class RouteCountingThread {
 public:
  RouteCountingThread(MessageAccounting& accounting, kit::KitErrors& errors)
      : a_(accounting), thread_(errors, [this](const Batch& batch) { CountBatch(batch); }) {}

  void Count(bool from_own, bool to_own, const MessageAddresses& m) {
    Batch& batch = thread_.filling();
    Message message;
    message.from_own = from_own;
    message.to_own = to_own;
    const std::string* parts[4] = {&m.SenderHost, &m.SenderUser, &m.RecipientHost, &m.RecipientUser};
    for (int i = 0; i < 4; ++i) {
      message.size[i] = static_cast<uint8_t>(parts[i]->size());
      batch.text.append(*parts[i]);
    }
    batch.messages.push_back(message);
    if (batch.messages.size() >= kBatchMessages) thread_.HandOn();
  }

  // Hands on the last batch, waits for the thread and reports what it met.
  void Finish() { thread_.Finish(); }

 private:
  // Each hand-over may wake the thread, which costs this thread far more than a
  // message's counts: a batch holds many, in 6 bytes each besides their texts.
  static constexpr std::size_t kBatchMessages = 4096;
  struct Message {
    bool from_own = false, to_own = false;
    // Sender host and user, recipient host and user, after the texts of the message
    // before (address parts are at most 8 characters).
    uint8_t size[4] = {};
  };
  struct Batch {
    std::string text;
    std::vector<Message> messages;
    bool empty() const { return messages.empty(); }
    void Clear() {
      text.clear();
      messages.clear();
    }
  };

  void CountBatch(const Batch& batch) {
    std::string_view text(batch.text);
    for (const Message& m : batch.messages) {
      const std::string_view sender_host = text.substr(0, m.size[0]);
      const std::string_view sender_user = text.substr(m.size[0], m.size[1]);
      const std::string_view recipient_host = text.substr(m.size[0] + m.size[1], m.size[2]);
      const std::string_view recipient_user = text.substr(m.size[0] + m.size[1] + m.size[2], m.size[3]);
      text.remove_prefix(std::size_t{m.size[0]} + m.size[1] + m.size[2] + m.size[3]);
      CountRoutes(a_, m.from_own, sender_host, sender_user, m.to_own, recipient_host, recipient_user);
    }
  }

  MessageAccounting& a_;
  kit::BatchThread<Batch> thread_;  // last: it stops before the rest goes
};

MessageAccounting::MessageAccounting(WorkTables& tables, MsgTotals& t, ReaderState& r, ReportOutput& o)
    : route(tables.ROUTE), hubs(tables.HUBS), totals(t), rd(r), out(o) {
  NameRouteFields();
  NameHubFields();
}

MessageAccounting::~MessageAccounting() = default;

void MessageAccounting::NameRouteFields() {
  USER = route.Field("USER");
  WORKGROUP = route.Field("WORKGROUP");
  SENT = route.Field("SENT");
  RECEIVED = route.Field("RECEIVED");
  TOTALMSG = route.Field("TOTALMSG");
  route_binding = route.Binding();
}

void MessageAccounting::NameHubFields() {
  MSG_SENT = hubs.Field("MSG_SENT");
  MSG_REC = hubs.Field("MSG_REC");
  hubs_binding = hubs.Binding();
}

void StartRouteCounting(MessageAccounting& a, kit::KitErrors& errors) {
  if (a.route_thread) return;
  try {
    a.route_thread = std::make_unique<RouteCountingThread>(a, errors);
  } catch (const std::system_error&) {
    // No thread to be had: ROUTE is counted in turn.
  }
}

void FinishRouteCounting(MessageAccounting& a) {
  if (!a.route_thread) return;
  a.route_thread->Finish();
  a.route_thread.reset();
}

void AccountMessage(MessageAccounting& a, const MessageAddresses& m) {
  // A count that outgrew its field widened it: the fields are named again, so that
  // the counting goes on in place.
  if (a.hubs.Binding() != a.hubs_binding) a.NameHubFields();
  MsgTotals& t = a.totals;
  const std::string& own = a.rd.LogHostName;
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

  if (a.route_thread)
    a.route_thread->Count(from_own, to_own, m);
  else
    CountRoutes(a, from_own, m.SenderHost, m.SenderUser, to_own, m.RecipientHost, m.RecipientUser);
  CountHub(a, m.SenderHost, true);
  CountHub(a, m.RecipientHost, false);
}

void TakeInHubCounts(MessageAccounting& a) {
  kit::Table& hubs = a.hubs;
  for (std::size_t row = 1; row < a.hub_counts.size(); ++row) {
    const MessageAccounting::HubCounts& counts = a.hub_counts[row];
    if (counts.sent == 0 && counts.received == 0) continue;
    long at = static_cast<long>(row);
    hubs.Go(at);
    if (hubs.RecNo() != at) {
      // A record that cannot be read: its host is looked up again.
      at = hubs.Find(counts.host.view()) ? hubs.RecNo() : 0;
      a.hub_rows.Set(counts.host.view(), at);
      if (at == 0) continue;
    }
    if (hubs.Binding() != a.hubs_binding) a.NameHubFields();  // a count widened a field
    PutFieldIncTimes(hubs, a.MSG_SENT, counts.sent);
    if (hubs.Binding() != a.hubs_binding) a.NameHubFields();
    PutFieldIncTimes(hubs, a.MSG_REC, counts.received);
    hubs.PutRec(at);
  }
  a.hub_counts.clear();
}

void CheckDeliveryErrors(MessageAccounting& a, const MessageAddresses& m, std::string_view line) {
  struct Phrase {
    std::string_view phrase;
    std::string_view heading;
    int64_t MsgTotals::*counter;
  };
  static constexpr std::array<Phrase, 3> kPhrases = {{
      {"No rights", "NO RIGHTS TO DELIVER MESSAGE: ", &MsgTotals::NO_RIGHTS},
      {"Unknown user", "UNKNOWN USER IN (UNDELIVERABLE) MESSAGE: ", &MsgTotals::UNDELIV},
      {"Unreachable host", "UNREACHABLE HOST IN MESSAGE: ", &MsgTotals::UNREACH},
  }};
  for (const Phrase& p : kPhrases) {
    if (!Contains(line, p.phrase)) continue;
    a.out.ErrorLogLine(p.heading);
    a.out.ErrorLogLine(m.SenderUser + "@" + m.SenderHost + " to " + m.RecipientUser + "@" + m.RecipientHost + " on " +
                       a.rd.PeriodEndDate + " at " + a.rd.PeriodEndTime);
    a.out.ErrorLogLine(ErrorRule());
    AddTo(a.totals.*p.counter, 1);
    a.rd.ErrorsLogged = true;
  }
}

void CountMessageSize(MsgTotals& totals, std::string_view size_text, std::string_view count_text) {
  int64_t size = 0, count = 0;
  if (ParseInteger(size_text, INT64_MIN, INT64_MAX, size)) AddTo(totals.BYTES_REC, size);
  if (ParseInteger(count_text, INT64_MIN, INT64_MAX, count) && count > 0) AddTo(totals.ATTACH, count);
}

void LoadMsgTotals(MsgTotals& totals, kit::Table& msgtot, bool msgtot_new) {
  totals = MsgTotals{};
  if (msgtot_new) return;
  msgtot.GetRec(kit::Move::Top);
  for (const TotalField& f : kTotalFields) AddFieldValue(totals.*f.counter, msgtot.FieldGet(f.name));
}

void SaveMsgTotals(const MsgTotals& totals, kit::Table& msgtot, bool msgtot_new) {
  if (msgtot_new)
    msgtot.Blank();
  else
    msgtot.GetRec(kit::Move::Top);
  // Right-aligned in the field (9, or wider once a figure needed more).
  for (const TotalField& f : kTotalFields) {
    const kit::Table::FieldRef field = msgtot.Field(f.name);
    const int width = field.number >= 0 ? std::max(9, static_cast<int>(msgtot.FieldView(field).size())) : 9;
    PutFigure(msgtot, field, IntText(totals.*f.counter, width), true);
  }
  if (msgtot_new)
    msgtot.Append();
  else
    msgtot.PutRec(msgtot.RecNo());
}

}  // namespace veskor
