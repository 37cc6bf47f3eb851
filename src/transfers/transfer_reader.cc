// The transfer record reader: every line of the transfer record file after its
// header is tied to a SESSION row by its session ID and counted into TRANS under
// that row's host. The field texts outlive a line on purpose: a field that a short
// line cannot give keeps the previous line's value, as the comma scanner leaves it;
// they are kept in fixed buffers of a line's size, so that keeping one is a copy.
#include "transfers/transfer_reader.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>

#include "base/run_end.h"
#include "base/text_ops.h"
#include "calls/record_header.h"
#include "platform/files.h"
#include "platform/free_memory.h"
#include "platform/interrupts.h"
#include "platform/text_file.h"
#include "transfers/session_lookups.h"
#include "worktables/field_arithmetic.h"
#include "worktables/row_cache.h"

namespace veskor {
namespace {

const std::string kScreenRule(79, '\xC4');
// SESSION's record cache during the pass: 256 KiB in blocks of a few rows.
constexpr std::size_t kSessionBlockBytes = 1024;
constexpr std::size_t kSessionBlocks = 256;
// The kinds of problem the phase reports on the console (see Console::Problem).
constexpr std::string_view kIncorrectLine = "Incorrect lines in the transfer record file";
constexpr std::string_view kNoSession = "Transfers without a call in the report window (Skipping)";
constexpr std::string_view kTooMany = "More transfers than logged messages, the rest unread (OUT OF RANGE)";

using FieldRef = kit::Table::FieldRef;

// The TRANS fields counted on every line, named once after TRANS is open.
struct TransFields {
  FieldRef HOST, DURATION, INBOUND, OUTBOUND, BYTES, ATTACH, RES0, RES1, RES255;
  explicit TransFields(kit::Table& trans)
      : HOST(trans.Field("HOST")),
        DURATION(trans.Field("DURATION")),
        INBOUND(trans.Field("INBOUND")),
        OUTBOUND(trans.Field("OUTBOUND")),
        BYTES(trans.Field("BYTES")),
        ATTACH(trans.Field("ATTACH")),
        RES0(trans.Field("RES0")),
        RES1(trans.Field("RES1")),
        RES255(trans.Field("RES255")) {}
};

// State of the transfer phase, alive for one ReadTransferFile.
class TransferPhase {
 public:
  TransferPhase(const RunOptions& o, WorkTables& t, ReportOutput& output, ReaderState& r, const MsgTotals& m)
      : opt(o), tables(t), out(output), rd(r), con(output.console()), trans(t.TRANS), session(t.SESSION) {
    messages.allowed = m.ALL;
  }
  // For a pass that runs while the log pass still counts its messages.
  TransferPhase(const RunOptions& o, WorkTables& t, ReportOutput& output, ReaderState& r, CountGate& messages)
      : opt(o), tables(t), out(output), rd(r), con(output.console()), trans(t.TRANS), session(t.SESSION) {
    this->messages.counting = &messages;
  }

  void Read();

 private:
  void LoadTransferRecords();
  bool TransferLine(const SessionLookups::Line& looked_up);
  void CountTransfer();
  bool IncorrectLine(std::string_view rest);

  const RunOptions& opt;
  WorkTables& tables;
  ReportOutput& out;
  ReaderState& rd;
  platform::Console& con;
  kit::Table& trans;
  kit::Table& session;
  platform::TextReader file;

  // Fields 2..8 of the line ([0] and [1] unused). Field 2, the session ID, is also
  // the ID of the last line counted or skipped: a line either sets it or keeps it.
  LineText field[9];
  bool session_found = false;
  // Made once TRANS is open; nothing else changes SESSION during the pass.
  std::optional<SessionWalks> walks;
  std::optional<TransFields> trans_fields;
  uint64_t trans_binding = 0;  // TRANS's binding trans_fields were named in
  // The TRANS rows of the hosts counted: a host has one row (a row is only added
  // when there is none), found once and then reached by its number.
  RowCache trans_rows;
  // The session found last: its HOST, its session-error mark and its console line.
  // The lines of one session share them.
  LineText host;
  bool session_error = false;
  // Its console line, "Working on " and the host, built once per session in place.
  char working_on[11 + kMaxText];
  std::size_t working_on_size = 0;
  std::string console_line;  // the "Skipping" line, built in one buffer
  // The messages of the log (ALL), which the transfers may not outnumber, as far as
  // they are known (the lookups decide where the reading stops).
  MessageLimit messages;
};

// Counts the transfer of the current line into TRANS under the host of the session
// found last (still SESSION's current row).
void TransferPhase::CountTransfer() {
  const std::string_view host = this->host.view();
  const LineText* f = field;
  const bool inbound = f[5].view() == "I";
  const std::string_view result = f[8].view();
  // A count or sum that outgrew its field widened it: the fields are named again,
  // so that the counting goes on in place.
  if (trans.Binding() != trans_binding) {
    this->trans_fields.emplace(trans);
    trans_binding = trans.Binding();
  }
  const TransFields& trans_fields = *this->trans_fields;
  const FieldRef* result_field = result == "0"     ? &trans_fields.RES0
                                 : result == "1"   ? &trans_fields.RES1
                                 : result == "255" ? &trans_fields.RES255
                                                   : nullptr;
  const FieldRef& direction = inbound ? trans_fields.INBOUND : trans_fields.OUTBOUND;

  const bool known_host = GoToKeyRow(trans, trans_rows, host);

  if (!known_host) {
    trans.Blank();
    trans.FieldPut(trans_fields.HOST, host);
    // A session with an error mark gives no reliable time or direction for the
    // row's first transfer.
    if (!session_error) {
      PutNumber(trans, trans_fields.DURATION, Int32Or0(f[4].view()));
      trans.FieldPut(direction, "1");
    }
    PutNumber(trans, trans_fields.BYTES, Int32Or0(f[6].view()));
    trans.FieldPut(trans_fields.ATTACH, "0");
    if (result_field) trans.FieldPut(*result_field, "1");
    AppendKeyRow(trans, trans_rows, host);
    return;
  }

  PutFieldAdd(con, trans, trans_fields.DURATION, f[4].view());
  PutFieldInc(trans, direction);
  PutFieldAdd(con, trans, trans_fields.BYTES, f[6].view());
  int16_t attachments = 0;
  ParseInt16(f[7].view(), attachments);
  if (attachments != 0) PutFieldInc(trans, trans_fields.ATTACH);
  if (result_field) PutFieldInc(trans, *result_field);
  trans.PutRec(trans.RecNo());
}

// Reports a line that is no transfer line, shown from its second field on (`rest`);
// the reading goes on.
bool TransferPhase::IncorrectLine(std::string_view rest) {
  platform::Console& shown = con.Problem(kIncorrectLine);
  shown.Bell();
  shown.Write("ERROR: incorrect line in Transfer Record file");
  shown.NewLine();
  shown.Write(rest);
  return true;
}

// Handles the line read and looked up. False when the reading stops.
bool TransferPhase::TransferLine(const SessionLookups::Line& looked_up) {
  const std::string_view line = looked_up.text;
  LineText* f = field;

  bool new_id = false;
  uint32_t commas[7 + 16];
  bool blanks;
  if (FindCommas(line, 7, commas, blanks) == 7) {
    // The usual line, with every field: all are cut at the commas found at once,
    // and without a look for blanks to trim when the line has none before them.
    auto field = [&](int i) { return FoundField(line, commas, blanks, i); };  // field i of 1..7
    if (field(1) != "3") return IncorrectLine(line.substr(commas[0] + 1));
    const std::string_view id = field(2);
    new_id = !SameText(id, f[2].view());
    if (new_id) f[2].assign(id);
    for (int i = 3; i <= 7; ++i) f[i].assign(field(i));
    f[8].assign(line.substr(commas[6] + 1));
  } else {
    std::string_view rest = line;
    std::string_view cut, kind;  // field 1: empty when the line has no comma
    if (CutField(rest, cut))
      kind = cut;
    else
      ReportFieldMissing(con, rest);
    if (kind != "3") return IncorrectLine(rest);
    if (CutField(rest, cut)) {
      new_id = !SameText(cut, f[2].view());
      if (new_id) f[2].assign(cut);
    } else {
      ReportFieldMissing(con, rest);
    }
    for (int i = 3; i <= 7; ++i) {
      if (CutField(rest, cut))
        f[i].assign(cut);
      else
        ReportFieldMissing(con, rest);
    }
    f[8].assign(rest);
  }
  const std::string_view id = f[2].view();

  if (new_id) {
    // The lookup of this line, made ahead: what it met is reported here, where the
    // lookup comes in the line's handling.
    for (const auto& [failure, detail] : looked_up.failures) tables.errors.KitError(failure, detail);
    if (looked_up.lookup == SessionLookups::Line::kThrew) std::rethrow_exception(looked_up.thrown);
    session_found = looked_up.lookup == SessionLookups::Line::kFound;
    if (session_found) {
      host.assign(looked_up.host);
      session_error = looked_up.session_error;
      const std::string_view host_text = host.view();
      std::memcpy(working_on, "Working on ", 11);
      MoveBytes(working_on + 11, host_text.data(), host_text.size());  // a LineText: at most kMaxText
      working_on_size = 11 + host_text.size();
    }
  }

  // More transfers than the log had messages: the series does not fit together.
  if (looked_up.out_of_range) {
    con.Problem(kTooMany).WriteLine("OUT OF RANGE");
    return false;
  }
  if (!session_found) {
    console_line.assign("Skipping ").append(id);
    con.Problem(kNoSession).WriteLine(console_line);
    return true;
  }

  con.WriteLine(std::string_view(working_on, working_on_size));
  CountTransfer();
  return true;
}

// The loop over the lines after the header (at least one line is read), read and
// looked up in SESSION on a thread of their own while the lines before are counted.
void TransferPhase::LoadTransferRecords() {
  SessionLookups lookups(file, session, opt, *walks, messages);
  SessionLookups::Line* looked_up;
  for (;;) {
    platform::StopIfInterrupted();  // as every line read does
    if (!lookups.Next(looked_up, con)) {
      if (lookups.read_error() != 0) IoFailure(lookups.read_error(), file.name());
      return;
    }
    if (!TransferLine(*looked_up)) return;
  }
}

// The day number of the current SESSION row's DATE, as DateGet reads it; the
// day of each text is worked out once and kept in `walks`.
int32_t SessionDay(kit::Table& session, SessionWalks& walks) {
  const std::string_view text = session.FieldView(walks.DATE);
  uint64_t bytes;
  // Empty: the table is unusable or has no DATE (FieldView has reported it), which
  // DateGet reads as 0. A date field of another width is read as it is.
  if (text.size() != sizeof bytes) return text.empty() ? 0 : session.DateGet("DATE");
  std::memcpy(&bytes, text.data(), sizeof bytes);
  auto [known, added] = walks.days.try_emplace(bytes, 0);
  if (added) known->second = session.DateGet("DATE");
  return known->second;
}

// Uses the current SESSION row when it is not yet used: marks it used and answers
// whether its DATE lies in StartDay..EndDay (the row then serves the lookup).
bool TakeSessionRow(kit::Table& session, const RunOptions& opt, SessionWalks& walks) {
  if (session.FieldView(walks.VALID) == "*") return false;
  const int32_t day = SessionDay(session, walks);
  const bool inside = day >= opt.StartDay && day <= opt.EndDay;
  session.FieldPut(walks.VALID, "*");
  session.PutRec(session.RecNo());
  return inside;
}

}  // namespace

bool FindSession(kit::Table& session, const RunOptions& opt, std::string_view id) {
  SessionWalks walks(session);
  return FindSession(session, opt, id, walks);
}

bool FindSession(kit::Table& session, const RunOptions& opt, std::string_view id, SessionWalks& walks) {
  const auto visited = [&walks](uint32_t row) { return walks.Visited(row); };
  const SessionRows* known = walks.known;
  const bool all_inside = known && known->DaysWithin(opt.StartDay, opt.EndDay);
  SessionRows::Row facts;
  // The rows of the ID are visited in index order, so the visited ones come first:
  // the index skips them by halves, however many there are.
  while (const long row = session.FindFirst(id, visited)) {
    walks.Visit(static_cast<uint32_t>(row));
    const bool is_known = known && known->Known(session, row, facts);
    if (is_known && all_inside) {
      walks.host = facts.host;
      walks.session_error = facts.session_error;
      return true;
    }
    session.Go(row);
    if (session.RecNo() != row) {
      // A row that cannot be read ends the key's walk, as a failed step does.
      walks.rows.clear();
      session.FindAll(id, walks.rows);
      for (const uint32_t other : walks.rows) walks.Visit(other);
      return false;
    }
    if (is_known) {
      // Unused until now, and used from now on by its bit alone; its day decides.
      const int32_t day = SessionDay(session, walks);
      if (day < opt.StartDay || day > opt.EndDay) continue;
      walks.host = facts.host;
      walks.session_error = facts.session_error;
      return true;
    }
    if (TakeSessionRow(session, opt, walks)) {
      walks.host = session.FieldView(walks.HOST);
      walks.session_error = session.FieldView(walks.SESS_ERR) == "!";
      return true;
    }
  }
  return false;
}

void TransferPhase::Read() {
  const std::string& name = opt.TransferFileName;
  const std::string found = platform::RequireInputFile(name, name);
  if (!file.Open(found)) IoFailure(errno, found);
  file.FlushBeforeWaiting(con);
  std::string header;
  if (!file.ReadLine(header)) IoFailure(errno, name);

  OpenTransferTable(tables, opt.AppendMode);
  // The rows the transfers name lie all over SESSION (the oldest unused row of each
  // ID): small blocks bring the row asked for without the many around it.
  session.SetRecordBlocks(kSessionBlockBytes, kSessionBlocks);
  walks.emplace(session, &tables.session_rows);
  // SESSION's index is built and the call pass is over: what they used and freed
  // is not kept through the rest of the run, whose memory peaks now.
  platform::ReturnFreedMemory();
  trans_fields.emplace(trans);
  trans_binding = trans.Binding();

  out.SetColours(platform::kBlack, platform::kCyan);
  con.ClearScreen();
  ReadRecordHeader(con, header, rd.HubHostName);
  con.WriteLine(kScreenRule);
  con.GotoXY(1, 24);
  con.WriteLine(kScreenRule);
  con.Write("Reading message transfer file - please be patient");
  out.RestoreColours();

  con.SetWindow(1, 5, 80, 23);
  out.SetColours(platform::kYellow, platform::kBlue);
  con.ClearScreen();
  con.SetWindow(25, 5, 80, 23);

  LoadTransferRecords();

  con.SetWindow(1, 1, 80, 25);
  out.RestoreColours();
  file.Close();
}

void ReadTransferFile(const RunOptions& opt, WorkTables& tables, ReportOutput& out, ReaderState& rd,
                      const MsgTotals& totals) {
  TransferPhase phase(opt, tables, out, rd, totals);
  phase.Read();
}

void ReadTransferFile(const RunOptions& opt, WorkTables& tables, ReportOutput& out, ReaderState& rd,
                      CountGate& messages) {
  TransferPhase phase(opt, tables, out, rd, messages);
  phase.Read();
}

}  // namespace veskor
