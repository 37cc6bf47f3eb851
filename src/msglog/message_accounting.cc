// Message accounting on the work tables. ROUTE counts are character fields: SENT and
// RECEIVED hold plain decimal text, TOTALMSG right-aligned in 9 so that the text
// order of its index is the numeric order. Counters wrap as 32-bit (table counts as
// 16-bit, through FieldInc) instead of overflowing.
#include "msglog/message_accounting.h"

#include <array>
#include <cstdint>

#include "calls/call_reader.h"
#include "report/report_files.h"
#include "report/report_lines.h"
#include "run/run.h"
#include "run/text_ops.h"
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

// Counts one side of a message in ROUTE: `count_field` is SENT or RECEIVED.
void CountRoute(kit::Table& route, const std::string& key, const std::string& user, const char* count_field) {
  route.GetRec(kit::Move::Top);
  if (route.Find(key)) {
    route.FieldPut(count_field, FieldInc(route, count_field));
    route.FieldPut("TOTALMSG", RightAlign(FieldInc(route, "TOTALMSG"), 9));
    route.PutRec(route.RecNo());
    return;
  }
  route.Blank();
  route.FieldPut("USER", user);
  route.FieldPut("WORKGROUP", key);
  route.FieldPut(count_field, "1");
  route.FieldPut("TOTALMSG", "        1");
  route.Append();
}

// Counts in an existing HUBS record of `host`; a host without one is skipped.
void CountHub(kit::Table& hubs, const std::string& host, const char* count_field) {
  if (!hubs.Find(host)) return;
  hubs.FieldPut(count_field, FieldInc(hubs, count_field));
  hubs.PutRec(hubs.RecNo());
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

void AccountMessage(Run& run, const MessageAddresses& m) {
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
  CountRoute(route, RouteKey(m.SenderHost, m.SenderUser, own), m.SenderUser, "SENT");
  CountRoute(route, RouteKey(m.RecipientHost, m.RecipientUser, own), m.RecipientUser, "RECEIVED");

  kit::Table& hubs = run.tables->HUBS;
  hubs.GetRec(kit::Move::Top);
  CountHub(hubs, m.SenderHost, "MSG_SENT");
  CountHub(hubs, m.RecipientHost, "MSG_REC");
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
