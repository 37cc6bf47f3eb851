// The transfer record reader: every line of the transfer record file after its
// header is tied to a SESSION row by its session ID and counted into TRANS under
// that row's host. The field texts outlive a line on purpose: a field that a short
// line cannot give keeps the previous line's value, as the comma scanner leaves it.
#include "transfers/transfer_reader.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>

#include "calls/call_reader.h"
#include "calls/record_header.h"
#include "platform/files.h"
#include "platform/text_file.h"
#include "report/report_files.h"
#include "report/report_lines.h"
#include "run/run.h"
#include "run/run_end.h"
#include "run/text_ops.h"
#include "worktables/work_tables.h"

namespace veskor {
namespace {

constexpr std::size_t kSessionIdWidth = 16;  // the SESSION.NDX key

const std::string kScreenRule(79, '\xC4');

// The state of one pass over the transfer lines.
struct TransferPass {
  std::string field[9];  // fields 1..8 of the line; [0] unused
  std::string previous_id;
  bool session_found = false;
  SessionWalks walks;  // nothing else changes SESSION during the pass
  int64_t transfers_counted = 0;  // 64 bits: cannot wrap before it passes any 32-bit ALL
};

// The ID as the SESSION index compares it: blank-padded or cut to the key width.
std::string SessionKey(std::string_view id) {
  std::string key(id.substr(0, kSessionIdWidth));
  key.resize(kSessionIdWidth, ' ');
  return key;
}

// True when the ID field's text, as the index compares it, is `key` (a SessionKey).
bool SameSessionKey(std::string_view id_field, std::string_view key) {
  for (std::size_t i = 0; i < kSessionIdWidth; ++i) {
    const char c = i < id_field.size() ? id_field[i] : ' ';
    if (c != key[i]) return false;
  }
  return true;
}

// Counts the transfer of the current line into TRANS under `host`.
void CountTransfer(Run& run, TransferPass& pass, const std::string& host) {
  kit::Table& trans = run.tables->TRANS;
  kit::Table& session = run.tables->SESSION;
  const std::string* f = pass.field;
  const bool inbound = f[5] == "I";
  const std::string& result = f[8];
  const char* result_field = result == "0" ? "RES0" : result == "1" ? "RES1" : result == "255" ? "RES255" : nullptr;

  trans.GetRec(kit::Move::Top);
  const bool known_host = trans.Find(host);
  ++pass.transfers_counted;

  if (!known_host) {
    trans.Blank();
    trans.FieldPut("HOST", host);
    // A session with an error mark gives no reliable time or direction for the
    // row's first transfer.
    if (session.FieldView("SESS_ERR") != "!") {
      trans.FieldPut("DURATION", f[4]);
      trans.FieldPut(inbound ? "INBOUND" : "OUTBOUND", "1");
    }
    trans.FieldPut("BYTES", f[6]);
    trans.FieldPut("ATTACH", "0");
    if (result_field) trans.FieldPut(result_field, "1");
    trans.Append();
    return;
  }

  trans.FieldPut("DURATION", FieldAdd(run, trans, "DURATION", f[4]));
  const char* direction = inbound ? "INBOUND" : "OUTBOUND";
  trans.FieldPut(direction, FieldInc(trans, direction));
  trans.FieldPut("BYTES", FieldAdd(run, trans, "BYTES", f[6]));
  int16_t attachments = 0;
  ParseInt16(f[7], attachments);
  if (attachments != 0) trans.FieldPut("ATTACH", FieldInc(trans, "ATTACH"));
  if (result_field) trans.FieldPut(result_field, FieldInc(trans, result_field));
  trans.PutRec(trans.RecNo());
}

// Handles one line already read into CurrentLine. False when the reading stops.
bool TransferLine(Run& run, TransferPass& pass) {
  platform::Console& con = run.con;
  std::string& line = run.rd.CurrentLine;
  std::string* f = pass.field;

  std::string_view rest = line;
  f[1].clear();
  NextField(run, rest, f[1]);
  if (f[1] != "3") {
    line.erase(0, line.size() - rest.size());
    con.Bell();
    con.Write("ERROR: incorrect line in Transfer Record file");
    con.NewLine();
    con.Write(line);
    return true;
  }
  for (int i = 2; i <= 7; ++i) NextField(run, rest, f[i]);
  line.erase(0, line.size() - rest.size());
  f[8] = line;

  if (f[2] != pass.previous_id) pass.session_found = FindSession(run, f[2], pass.walks);

  // More transfers than the log had messages: the series does not fit together.
  if (pass.transfers_counted > run.msg.ALL) {
    con.WriteLine("OUT OF RANGE");
    return false;
  }
  if (!pass.session_found) {
    con.WriteLine("Skipping " + f[2]);
    pass.previous_id = f[2];
    return true;
  }

  const std::string host = run.tables->SESSION.FieldGet("HOST");
  con.Write("Working on ");
  con.WriteLine(host);
  CountTransfer(run, pass, host);
  pass.previous_id = f[2];
  return true;
}

// The loop over the lines after the header; at least one line is read.
void LoadTransferRecords(Run& run, platform::TextReader& file) {
  TransferPass pass;
  do {
    if (!file.ReadLine(run.rd.CurrentLine)) IoFailure(errno, file.name());
    if (!TransferLine(run, pass)) return;
  } while (!file.AtEnd());
}

}  // namespace

bool FindSession(Run& run, std::string_view id) {
  SessionWalks walks;
  return FindSession(run, id, walks);
}

bool FindSession(Run& run, std::string_view id, SessionWalks& walks) {
  kit::Table& session = run.tables->SESSION;
  const std::string key = SessionKey(id);
  SessionWalks::Key packed;
  static_assert(sizeof packed.word == kSessionIdWidth);
  std::memcpy(packed.word, key.data(), kSessionIdWidth);
  // -1: no lookup of this key yet; 0: every row with the key is used.
  long& served = walks.served.try_emplace(packed, -1).first->second;
  if (served == 0) return false;
  bool resumed = false;
  if (served > 0) {
    // The rows up to the one served last are used: the walk goes on after it.
    session.Go(served);
    resumed = session.RecNo() == served;
    if (resumed) session.GetRec(kit::Move::Next);
  }
  if (!resumed) {
    session.GetRec(kit::Move::Top);
    if (!session.Find(id)) {
      served = 0;
      return false;
    }
  }
  for (;;) {
    if (!SameSessionKey(session.FieldView("ID"), key) || session.Eof()) {
      served = 0;
      return false;
    }
    if (session.FieldView("VALID") != "*") {
      const int32_t day = session.DateGet("DATE");
      const bool inside = day >= run.opt.StartDay && day <= run.opt.EndDay;
      session.FieldPut("VALID", "*");
      session.PutRec(session.RecNo());
      if (inside) {
        served = session.RecNo();
        return true;
      }
    }
    session.GetRec(kit::Move::Next);
  }
}

void ReadTransferFile(Run& run) {
  platform::Console& con = run.con;
  const std::string& name = run.opt.TransferFileName;
  if (!platform::FileExists(name)) AbortNotFound(run, name);

  platform::TextReader file;
  if (!file.Open(name)) IoFailure(errno, name);
  if (!file.ReadLine(run.rd.CurrentLine)) IoFailure(errno, name);

  OpenTransferTable(*run.tables, run.opt.AppendMode);

  SetColours(run, platform::kBlack, platform::kCyan);
  con.ClearScreen();
  ReadRecordHeader(run);
  con.WriteLine(kScreenRule);
  con.GotoXY(1, 24);
  con.WriteLine(kScreenRule);
  con.Write("Reading message transfer file - please be patient");
  RestoreColours(run);

  con.SetWindow(1, 5, 80, 23);
  SetColours(run, platform::kYellow, platform::kBlue);
  con.ClearScreen();
  con.SetWindow(25, 5, 80, 23);

  LoadTransferRecords(run, file);

  con.SetWindow(1, 1, 80, 25);
  RestoreColours(run);
  file.Close();
}

}  // namespace veskor
