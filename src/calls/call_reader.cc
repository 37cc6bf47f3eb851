// The call record phase: reads the call record file into CALL (one row per host),
// SESSION (one row per call inside the report window) and HUBS (serial numbers),
// and writes hang and serial-change reports to the error log.
#include "calls/call_reader.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "base/day_numbers.h"
#include "base/plain_number.h"
#include "base/run_end.h"
#include "base/text_ops.h"
#include "calls/record_header.h"
#include "platform/files.h"
#include "platform/text_file.h"
#include "report/report_files.h"
#include "worktables/batch_thread.h"
#include "worktables/field_arithmetic.h"
#include "worktables/row_cache.h"

namespace veskor {

namespace {

const std::string kScreenRule(79, '\xC4');
// The kinds of problem the phase reports on the console (see Console::Problem).
constexpr std::string_view kIncorrectLine = "Incorrect lines in the call record file";
constexpr std::string_view kOutsideWindow = "Call records dated outside the report window (rejected)";

// The texts joined, for the error log's few lines.
std::string Joined(std::initializer_list<std::string_view> parts) {
  std::string text;
  for (std::string_view part : parts) text += part;
  return text;
}

// The total, outbound and inbound times of a call record as numbers.
struct CallTimes {
  int32_t total = 0, outbound = 0, inbound = 0;
};

// True when all three texts are numbers (then in `times`).
bool ReadCallTimes(std::string_view total, std::string_view outbound, std::string_view inbound, CallTimes& times) {
  return ReadInt32(total, times.total) && ReadInt32(outbound, times.outbound) && ReadInt32(inbound, times.inbound);
}

// SessionValid on times already read: the set-up and hang-up time lies in 0..1000.
bool TimesValid(const CallTimes& times) {
  // In 64 bits: the setup time of extreme values must not overflow.
  int64_t setup = int64_t{times.total} - (int64_t{times.inbound} + int64_t{times.outbound});
  return setup >= 0 && setup <= 1000;
}

using FieldRef = kit::Table::FieldRef;

// The fields the phase uses on every call, named once after the tables are open.
struct CallFields {
  FieldRef HOST, SESS_VER, ORIGINATE, ANSWER, TOT_DURAT, IN_DURAT, OUT_DURAT, CON_TYPE, RES0, RES1, RES2, RES127,
      RES255, SPEED;
  explicit CallFields(kit::Table& call)
      : HOST(call.Field("HOST")),
        SESS_VER(call.Field("SESS_VER")),
        ORIGINATE(call.Field("ORIGINATE")),
        ANSWER(call.Field("ANSWER")),
        TOT_DURAT(call.Field("TOT_DURAT")),
        IN_DURAT(call.Field("IN_DURAT")),
        OUT_DURAT(call.Field("OUT_DURAT")),
        CON_TYPE(call.Field("CON_TYPE")),
        RES0(call.Field("RES0")),
        RES1(call.Field("RES1")),
        RES2(call.Field("RES2")),
        RES127(call.Field("RES127")),
        RES255(call.Field("RES255")),
        SPEED(call.Field("SPEED")) {}
  bool Complete() const {
    for (const FieldRef* field : {&SESS_VER, &ORIGINATE, &ANSWER, &TOT_DURAT, &IN_DURAT, &OUT_DURAT, &RES0, &RES1,
                                  &RES2, &RES127, &RES255, &SPEED})
      if (field->number < 0) return false;
    return true;
  }
};
struct SessionFields {
  FieldRef DATE, HOST, ID, SESS_ERR;
  explicit SessionFields(kit::Table& session)
      : DATE(session.Field("DATE")),
        HOST(session.Field("HOST")),
        ID(session.Field("ID")),
        SESS_ERR(session.Field("SESS_ERR")) {}
};
// Stores SESSION's row of a call: the DATE text of a day made once, as the calls of
// a day follow each other.
struct SessionStore {
  kit::Table& session;
  SessionFields fields;
  int32_t day = -2;  // the day `date` holds (-2: none yet; no day number is -2)
  std::string date;
  explicit SessionStore(kit::Table& table) : session(table), fields(table) {}
  void Store(int32_t record_day, std::string_view host, std::string_view id, bool valid) {
    session.Blank();
    if (fields.DATE.number >= 0) {
      if (record_day != day) {
        day = record_day;
        date = DayToDateText(day);
      }
      session.FieldPut(fields.DATE, date);
    } else {
      // No DATE field (a kept table of another layout) or no usable table: DatePut
      // reports it as a date field, 625, or stays silent on an unusable table.
      session.DatePut("DATE", record_day);
    }
    session.FieldPut(fields.HOST, host);
    session.FieldPut(fields.ID, id);
    if (!valid) session.FieldPut(fields.SESS_ERR, "!");
    session.Append();
  }
};

// SESSION's rows stored on a thread of their own while the call file is read:
// nothing else uses SESSION meanwhile, and the rows go in the order of the calls.
class SessionStoringThread {
 public:
  explicit SessionStoringThread(WorkTables& tables)
      : store_(tables.SESSION), thread_(tables.errors, [this](const Batch& batch) { StoreBatch(batch); }) {}

  void Store(int32_t day, std::string_view host, std::string_view id, bool valid) {
    Batch& batch = thread_.filling();
    batch.rows.push_back({day, static_cast<uint8_t>(host.size()), static_cast<uint8_t>(id.size()), valid});
    batch.text.append(host);
    batch.text.append(id);
    if (batch.rows.size() >= kBatchRows) thread_.HandOn();
  }
  // Waits for every row handed over and reports what the thread met.
  void Finish() { thread_.Finish(); }

 private:
  // Each hand-over may wake the thread, which costs the caller's thread far more
  // than storing a row: a batch holds many, in 8 bytes each besides their texts.
  static constexpr std::size_t kBatchRows = 8192;
  struct Row {
    int32_t day;
    // The sizes of the host and the ID, which follow the texts of the row before in
    // the batch's text (fields of a line of at most 255 characters: a byte holds them).
    uint8_t host_size, id_size;
    bool valid;
  };
  struct Batch {
    std::string text;
    std::vector<Row> rows;
    bool empty() const { return rows.empty(); }
    void Clear() {
      text.clear();
      rows.clear();
    }
  };
  void StoreBatch(const Batch& batch) {
    const std::string_view text(batch.text);
    std::size_t at = 0;
    for (const Row& row : batch.rows) {
      store_.Store(row.day, text.substr(at, row.host_size), text.substr(at + row.host_size, row.id_size), row.valid);
      at += row.host_size + row.id_size;
    }
  }

  SessionStore store_;              // used on the thread only
  kit::BatchThread<Batch> thread_;  // last: it stops before the rest goes
};

struct HubsFields {
  FieldRef HOST, SERIAL_NO;
  explicit HubsFields(kit::Table& hubs) : HOST(hubs.Field("HOST")), SERIAL_NO(hubs.Field("SERIAL_NO")) {}
};
// The two, made together once OpenCallTables has bound the tables.
struct PhaseFields {
  CallFields call;
  HubsFields hubs;
  uint64_t call_binding, hubs_binding;  // the tables' bindings they were named in
  bool call_complete;                   // CALL has every field counted on
  explicit PhaseFields(WorkTables& tables)
      : call(tables.CALL),
        hubs(tables.HUBS),
        call_binding(tables.CALL.Binding()),
        hubs_binding(tables.HUBS.Binding()),
        call_complete(call.Complete()) {}
  // Whether a field of CALL or HUBS was widened since (SESSION's never are).
  bool Stale(WorkTables& tables) const {
    return tables.CALL.Binding() != call_binding || tables.HUBS.Binding() != hubs_binding;
  }
};

// State of the call phase, alive for one ReadCallFile.
class CallPhase {
 public:
  CallPhase(const RunOptions& o, WorkTables& t, ReportOutput& output, ReaderState& r, DayTraffic* d)
      : opt(o), tables(t), out(output), rd(r), con(output.console()), traffic(d) {}

  void Read();

 private:
  const RunOptions& opt;
  WorkTables& tables;
  ReportOutput& out;
  ReaderState& rd;
  platform::Console& con;
  DayTraffic* traffic;  // where the calls are also counted by day and hour, when asked
  platform::TextReader file;
  std::string_view line;  // the line being split (good until the next read); the fields are views into it
  // f[1] .. f[16]: the fields of the current call record line (f[0] unused).
  std::array<std::string_view, 17> f;
  // What follows field 1 of a line that is no call record, for its message.
  std::string_view incorrect_rest;
  bool HangCheckOn = false;
  int16_t previous_time = 0;
  int16_t current_time = 0;
  LineText previous_host, previous_date;  // of the call before, for the hang report
  bool first_in_window = false;
  // The date text of the line before and its day number (once day_known): lines
  // come in date order, so most lines reuse it.
  bool day_known = false;
  std::string day_text;
  int32_t day_number = 0;
  // PeriodEndDate holds day_text (false again when day_text changes): nothing else
  // sets PeriodEndDate during the phase.
  bool end_date_is_day_text = false;
  // Where SESSION's rows go: a thread of their own, or (none to be had) here.
  std::optional<SessionStoringThread> session_thread;
  std::optional<SessionStore> session_store;
  // The time text PeriodEndTime was made from (once end_minutes_known): calls a
  // minute apart or less share it, and nothing else sets PeriodEndTime meanwhile.
  bool end_minutes_known = false;
  std::string end_minutes;
  // The CALL and HUBS rows of the hosts seen: a host has one row in each (a row is
  // only added when there is none), found once and then reached by its number.
  RowCache call_rows, hub_rows;
  // SERIAL_NO (without trailing blanks) of the HUBS rows read or rewritten here, by
  // row: nothing else changes HUBS during the phase, so a call whose serial number
  // is the one its row holds needs no visit to the row.
  struct HubSerial {
    bool known = false;
    std::string text;
  };
  std::vector<HubSerial> hub_serials;  // by row
  HubSerial& HubSerialOf(long row) {
    if (static_cast<std::size_t>(row) >= hub_serials.size()) hub_serials.resize(static_cast<std::size_t>(row) + 1);
    return hub_serials[static_cast<std::size_t>(row)];
  }
  // The counts of a host's calls made after its CALL row was found or made, kept by
  // row and put into the row at the end of the pass: nothing else reads CALL while
  // the call file is read, and n counts or sums put at once leave the row as n
  // single ones would. A valid call's times wait only once the row has taken the
  // times of a valid call in turn (its sums are numbers then: a sum that is no
  // number is reported where the first valid call meets it).
  struct CallCounts {
    bool waiting = false;
    bool summed = false;  // the row took a valid call's times in turn
    int64_t originate = 0, answer = 0, results[5] = {};
    bool timed = false;  // a valid call waits: the sums below are added
    int64_t total = 0, inbound = 0, outbound = 0;
    LineText version, speed;  // the last waiting call's texts
  };
  std::vector<CallCounts> call_counts;  // by row
  CallCounts& CallCountsOf(long row) {
    if (static_cast<std::size_t>(row) >= call_counts.size()) call_counts.resize(static_cast<std::size_t>(row) + 1);
    return call_counts[static_cast<std::size_t>(row)];
  }
  // The console line of a call, built in one buffer: "Call from : ", host, " on ", date.
  char progress[12 + kMaxText + 4 + kMaxText];
  // Named once the tables are open; good while they stay bound.
  std::optional<PhaseFields> fields;

  // The progress line of the current call, in `progress`.
  std::string_view ProgressLine() {
    char* at = progress;
    std::memcpy(at, "Call from : ", 12);
    at += 12;
    const std::size_t host = std::min(f[7].size(), kMaxText);  // fields come from a line
    MoveBytes(at, f[7].data(), host);
    at += host;
    std::memcpy(at, " on ", 4);
    at += 4;
    const std::size_t date = std::min(f[3].size(), kMaxText);
    MoveBytes(at, f[3].data(), date);
    at += date;
    return {progress, static_cast<std::size_t>(at - progress)};
  }
  void LoadCallRecords();
  bool ReadCallLine();
  void CheckHubHang();
  void CheckHubSerial();
  const FieldRef& ResultCounter(int number) const;  // of ResultNumber's 0..4
  const FieldRef* ResultField(std::string_view code) const;
  void UpdateCall(bool valid, const CallTimes& times);
  bool CountLater(bool valid, const CallTimes& times);
  void PutCallCounts(long row);
  void PutAllCallCounts();
  void AppendSession(bool valid);
};

// Reads the next line and splits it into f; true when it is a call record (field 1
// is "1"), else incorrect_rest is left holding what follows field 1. Fields 2 to 15
// share one field variable, so a missing field repeats the one before it; field 16
// is the rest of the line.
bool CallPhase::ReadCallLine() {
  if (!file.ReadLineView(line)) IoFailure(errno, opt.CallFileName);
  const std::string_view all = line;
  uint32_t commas[15 + 16];
  bool blanks;
  if (FindCommas(all, 15, commas, blanks) == 15) {
    // The usual line, with every field: all are cut at the commas found at once,
    // and without a look for blanks to trim when the line has none before them.
    f[1] = FieldBetween(all, 0, commas[0]);
    if (f[1] != "1") {
      incorrect_rest = all.substr(commas[0] + 1);
      return false;
    }
    if (blanks) {
      for (int i = 2; i <= 15; ++i) f[i] = FieldBetween(all, commas[i - 2] + 1, commas[i - 1]);
    } else {
      for (int i = 2; i <= 15; ++i) f[i] = {all.data() + commas[i - 2] + 1, commas[i - 1] - commas[i - 2] - 1};
    }
    f[16] = all.substr(commas[14] + 1);
  } else {
    std::string_view rest = all;
    f[1] = {};
    if (!CutField(rest, f[1])) ReportFieldMissing(con, rest);
    if (f[1] != "1") {
      incorrect_rest = rest;
      return false;
    }
    std::string_view field;
    for (int i = 2; i <= 15; ++i) {
      if (!CutField(rest, field)) ReportFieldMissing(con, rest);
      f[i] = field;
    }
    f[16] = rest;
  }
  if (!day_known || !SameText(f[3], day_text)) {
    day_known = true;
    day_text.assign(f[3]);
    end_date_is_day_text = false;
    day_number = DateToDay(f[3], false);
  }
  rd.RecordDay = day_number;
  if (f[14] == "3") HangCheckOn = true;
  if (HangCheckOn) CheckHubHang();
  return true;
}

// Reports a gap of more than an hour between the starts of consecutive calls
// (from the first connection type 3 line on), unless the gap crosses midnight
// or the call lies outside the report window.
void CallPhase::CheckHubHang() {
  int16_t minutes;
  if (previous_time == 0 && current_time == 0) {
    ParseInt16(f[4], minutes);
    current_time = minutes;
    previous_time = current_time;
    previous_host.assign(f[7]);
    previous_date.assign(f[3]);
    return;
  }
  ParseInt16(f[4], minutes);
  current_time = minutes;
  bool across_midnight = previous_time > 1380 && current_time < 59;
  bool in_window = rd.RecordDay >= opt.StartDay && rd.RecordDay <= opt.EndDay;
  int gap = std::abs(int{current_time} - int{previous_time});
  if (!across_midnight && in_window && gap > 60) {
    out.ErrorLogLine(Joined({"POSSIBLE HUB HANG (OR V. LARGE TRANSFER):\r\nafter call to/from ", previous_host.view(),
                             " on ", previous_date.view(), " at ", MinutesToTime(std::to_string(previous_time)),
                             "\r\nElapsed time was: ", std::to_string(gap), " mins."}));
    out.ErrorLogLine(ErrorRule());
    rd.ErrorsLogged = true;
  }
  previous_time = current_time;
  previous_host.assign(f[7]);
  previous_date.assign(f[3]);
}

// Keeps the hub serial number of the host in HUBS and reports a change of it.
void CallPhase::CheckHubSerial() {
  if (f[8].empty()) return;
  if (const long* known = hub_rows.Find(f[7]); known != nullptr && *known != 0) {
    const std::size_t row = static_cast<std::size_t>(*known);
    if (row < hub_serials.size() && hub_serials[row].known && SameText(hub_serials[row].text, f[8])) return;
  }
  kit::Table& hubs = tables.HUBS;
  const HubsFields& hubs_fields = fields->hubs;
  if (!GoToKeyRow(hubs, hub_rows, f[7])) {
    hubs.Blank();
    hubs.FieldPut(hubs_fields.HOST, f[7]);
    hubs.FieldPut(hubs_fields.SERIAL_NO, f[8]);
    AppendKeyRow(hubs, hub_rows, f[7]);
    return;
  }
  const std::string_view stored = TrimRightView(hubs.FieldView(hubs_fields.SERIAL_NO));
  HubSerial& serial = HubSerialOf(hubs.RecNo());
  serial.known = true;
  std::string& remembered = serial.text;
  remembered.assign(stored);
  if (stored == f[8]) return;
  rd.ErrorsLogged = true;
  out.ErrorLogLine(Joined({"HUB SERIAL NO. CHANGE DETECTED FOR:\r\n", f[7], " on ", f[3], " at ", rd.PeriodEndTime,
                           " was ", stored, " now is ", f[8], "."}));
  out.ErrorLogLine(Joined({"The Session ID was ", f[6], "."}));
  out.ErrorLogLine(ErrorRule());
  hubs.FieldPut(hubs_fields.SERIAL_NO, f[8]);
  hubs.PutRec(hubs.RecNo());
  remembered.assign(TrimRightView(hubs.FieldView(hubs_fields.SERIAL_NO)));  // as stored: cut to the field
}

// The number of the result counter named by field 16 (RES0, RES1, RES2, RES127,
// RES255), compared exactly; -1 for any other text.
int ResultNumber(std::string_view code) {
  if (code == "0") return 0;
  if (code == "1") return 1;
  if (code == "2") return 2;
  if (code == "127") return 3;
  if (code == "255") return 4;
  return -1;
}

const FieldRef& CallPhase::ResultCounter(int number) const {
  const CallFields& call_fields = fields->call;
  const FieldRef* counters[5] = {&call_fields.RES0, &call_fields.RES1, &call_fields.RES2, &call_fields.RES127,
                                 &call_fields.RES255};
  return *counters[number];
}

const FieldRef* CallPhase::ResultField(std::string_view code) const {
  const int number = ResultNumber(code);
  return number < 0 ? nullptr : &ResultCounter(number);
}

// Keeps the call's counts for its host's row when they may wait (see CallCounts);
// false when the call is to be counted in turn.
bool CallPhase::CountLater(bool valid, const CallTimes& times) {
  if (!fields->call_complete) return false;  // a missing field is reported at each use
  const long* known = call_rows.Find(f[7]);
  if (known == nullptr || *known <= 0) return false;
  CallCounts& counts = CallCountsOf(*known);
  if (valid) {
    // A sum that falls may have been wider on the way; one past 2^62 is put first.
    constexpr int64_t kLarge = int64_t{1} << 62;
    if (!counts.summed || times.total < 0 || times.inbound < 0 || times.outbound < 0 || counts.total > kLarge ||
        counts.inbound > kLarge || counts.outbound > kLarge) {
      PutCallCounts(*known);
      return false;
    }
    counts.timed = true;
    counts.total += times.total;
    counts.inbound += times.inbound;
    counts.outbound += times.outbound;
  }
  counts.waiting = true;
  ++(f[5] == "O" ? counts.originate : counts.answer);
  if (const int result = ResultNumber(f[16]); result >= 0) ++counts.results[result];
  counts.version.assign(f[9]);
  counts.speed.assign(f[15]);
  return true;
}

// Puts the counts waiting for `row` into it, as the calls would have in turn.
void CallPhase::PutCallCounts(long row) {
  CallCounts& counts = CallCountsOf(row);
  if (!counts.waiting) return;
  const CallCounts waited = counts;
  counts = CallCounts{};
  counts.summed = waited.summed;
  kit::Table& call = tables.CALL;
  call.Go(row);
  if (call.RecNo() != row) return;  // reported: the row cannot be read
  if (fields->Stale(tables)) fields.emplace(tables);
  const CallFields& call_fields = fields->call;
  if (FieldDiffers(call, call_fields.SESS_VER, waited.version.view()))
    call.FieldPut(call_fields.SESS_VER, waited.version.view());
  PutFieldIncTimes(call, call_fields.ORIGINATE, waited.originate);
  PutFieldIncTimes(call, call_fields.ANSWER, waited.answer);
  if (waited.timed) {
    AddToField(con, call, call_fields.TOT_DURAT, waited.total);
    AddToField(con, call, call_fields.IN_DURAT, waited.inbound);
    AddToField(con, call, call_fields.OUT_DURAT, waited.outbound);
  }
  for (int r = 0; r < 5; ++r) PutFieldIncTimes(call, ResultCounter(r), waited.results[r]);
  call.FieldPut(call_fields.SPEED, waited.speed.view());
  call.PutRec(row);
}

void CallPhase::PutAllCallCounts() {
  for (std::size_t row = 1; row < call_counts.size(); ++row) PutCallCounts(static_cast<long>(row));
}

// Counts the call in the CALL row of its host, making the row for a new host.
// `times` holds the call's times when it is valid.
void CallPhase::UpdateCall(bool valid, const CallTimes& times) {
  kit::Table& call = tables.CALL;
  const CallFields& call_fields = fields->call;
  const FieldRef& direction = f[5] == "O" ? call_fields.ORIGINATE : call_fields.ANSWER;
  const FieldRef* result = ResultField(f[16]);
  if (CountLater(valid, times)) return;
  if (GoToKeyRow(call, call_rows, f[7])) {
    if (valid) CallCountsOf(call.RecNo()).summed = true;
    if (FieldDiffers(call, call_fields.SESS_VER, f[9])) call.FieldPut(call_fields.SESS_VER, f[9]);
    PutFieldInc(call, direction);
    if (valid) {
      AddToField(con, call, call_fields.TOT_DURAT, times.total);
      AddToField(con, call, call_fields.IN_DURAT, times.inbound);
      AddToField(con, call, call_fields.OUT_DURAT, times.outbound);
    }
    if (result) PutFieldInc(call, *result);
    call.FieldPut(call_fields.SPEED, f[15]);
    call.PutRec(call.RecNo());
    return;
  }
  call.Blank();
  call.FieldPut(call_fields.HOST, f[7]);
  call.FieldPut(call_fields.SESS_VER, f[9]);
  call.FieldPut(direction, "1");
  if (valid) {
    PutNumber(call, call_fields.TOT_DURAT, times.total);
    PutNumber(call, call_fields.IN_DURAT, times.inbound);
    PutNumber(call, call_fields.OUT_DURAT, times.outbound);
  }
  call.FieldPut(call_fields.CON_TYPE, f[14]);
  if (result) call.FieldPut(*result, "1");
  call.FieldPut(call_fields.SPEED, f[15]);
  AppendKeyRow(call, call_rows, f[7]);
}

void CallPhase::AppendSession(bool valid) {
  if (session_thread)
    session_thread->Store(rd.RecordDay, f[7], f[6], valid);
  else
    session_store->Store(rd.RecordDay, f[7], f[6], valid);
}

// Reads every record line after the header; stops at the end of the file or at the
// first call after the report window (the records are in date order).
void CallPhase::LoadCallRecords() {
  previous_time = 0;
  current_time = 0;
  rd.SessionErrors = 0;
  first_in_window = false;
  do {
    if (!ReadCallLine()) {
      platform::Console& shown = con.Problem(kIncorrectLine);
      shown.Bell();
      shown.WriteLine("ERROR: incorrect line in Call Record file");
      shown.Write(incorrect_rest);
      continue;
    }
    if (f[7].empty()) f[7] = "N/A";
    int32_t day = rd.RecordDay;
    if (day < opt.StartDay || day > opt.EndDay) {
      platform::Console& shown = con.Problem(kOutsideWindow);
      shown.Write("Date :");
      shown.Write(f[3]);
      shown.WriteLine(" rejected");
      if (day > opt.EndDay) break;
      continue;
    }
    CallTimes times;
    bool valid = ReadCallTimes(f[11], f[12], f[13], times) && TimesValid(times);
    if (!first_in_window) {
      rd.PeriodStartDate.assign(f[3]);
      rd.PeriodStartTime = MinutesToTime(f[4]);
      first_in_window = true;
    }
    if (!end_date_is_day_text) {
      rd.PeriodEndDate.assign(f[3]);
      end_date_is_day_text = true;
    }
    if (!end_minutes_known || !SameText(f[4], end_minutes)) {
      end_minutes_known = true;
      end_minutes.assign(f[4]);
      rd.PeriodEndTime = MinutesToTime(f[4]);
    }
    con.WriteLine(ProgressLine());
    // A count or sum that outgrew its field widened it: the fields are named again,
    // so that the counting goes on in place.
    if (fields->Stale(tables)) fields.emplace(tables);
    if (valid)
      CheckHubSerial();
    else
      ++rd.SessionErrors;
    UpdateCall(valid, times);
    AppendSession(valid);
    if (traffic) traffic->AddCall(rd.RecordDay, HourOfMinutes(f[4]), f[16] == "2", valid ? times.total : 0);
  } while (!file.AtEnd());
  PutAllCallCounts();
}

}  // namespace

void CallPhase::Read() {
  const std::string& name = opt.CallFileName;
  const std::string found = platform::RequireInputFile(name, name + " (Call Records)");
  if (!file.Open(found)) IoFailure(errno, found);
  file.FlushBeforeWaiting(con);
  std::string header;
  if (!file.ReadLine(header)) IoFailure(errno, name);

  out.SetColours(platform::kBlack, platform::kCyan);
  con.ClearScreen();
  ReadRecordHeader(con, header, rd.HubHostName);
  con.WriteLine(kScreenRule);
  con.GotoXY(27, 15);
  con.WriteLine("Wait... Opening Data Files");
  con.GotoXY(1, 24);
  con.WriteLine(kScreenRule);

  OpenCallTables(tables, opt.AppendMode);
  fields.emplace(tables);
  try {
    session_thread.emplace(tables);
  } catch (const std::system_error&) {
    session_store.emplace(tables.SESSION);  // no thread to be had: the rows are stored in turn
  }
  con.Write("Reading call file - please be patient");
  out.RestoreColours();

  out.SetColours(platform::kYellow, platform::kBlue);
  con.SetWindow(1, 5, 80, 23);
  con.ClearScreen();
  con.SetWindow(22, 5, 80, 23);

  out.OpenReportOutputs(rd.HubHostName);
  LoadCallRecords();
  if (session_thread) session_thread->Finish();

  con.SetWindow(1, 1, 80, 25);
  out.RestoreColours();
  file.Close();
}

void ReadCallFile(const RunOptions& opt, WorkTables& tables, ReportOutput& out, ReaderState& rd, DayTraffic* traffic) {
  CallPhase phase(opt, tables, out, rd, traffic);
  phase.Read();
}

bool SessionValid(std::string_view total, std::string_view outbound, std::string_view inbound) {
  CallTimes times;
  return ReadCallTimes(total, outbound, inbound, times) && TimesValid(times);
}

}  // namespace veskor
