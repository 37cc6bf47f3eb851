// The MHS log phase: one pass over the log file with one line in memory and at most
// one line held back for the main loop (a handler that reads ahead leaves the first
// line it did not use). The progress screen has a work window (what was recognised)
// and an echo window (the lines read); both insert each entry at their top row.
// A log fed through a pipe is handled line by line as it arrives: a line that is
// here is read, echoed and handled before the reader waits for the next. Where a
// line was the last of a file and so left unhandled (the held line at the end, the
// last size line of a queue), a pipe can only tell once its writer has closed it;
// until then such a line is handled. The header is the exception: whether anything
// follows the host line decides whether the run goes on, so that line waits for the
// next one (or the end) before it is looked at.
#include "msglog/log_reader.h"

#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "base/run_end.h"
#include "base/text_ops.h"
#include "msglog/log_lines.h"
#include "msglog/message_accounting.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/text_file.h"

namespace veskor {

namespace {

constexpr std::string_view kStartPhrase = "*  Start:";
const std::string kRule(79, '\xC4');

// The kinds of problem the phase reports on the console (see Console::Problem).
constexpr std::string_view kNotALog = "Lines before the log's start line (probably not a MHS log file)";
constexpr std::string_view kOutsideWindow = "MHS log lines dated outside the report window (Skipping Date)";
constexpr std::string_view kBeyondWindow = "Log read up to a date past the window (Date beyond range halting)";

// Screen rows of the progress screen: the work window, the echo window.
constexpr int kWorkTop = 2, kWorkBottom = 16, kEchoTop = 18, kEchoBottom = 24;

class LogPhase {
 public:
  LogPhase(const RunOptions& opt, WorkTables& tables, ReportOutput& out, ReaderState& rd, MsgTotals& totals,
           DayTraffic* traffic, CountGate* counted)
      : opt_(opt),
        tables_(tables),
        out_(out),
        rd_(rd),
        totals_(totals),
        con_(out.console()),
        traffic_(traffic),
        counted_(counted) {}

  void Read();

 private:
  void DrawFrame();
  // Reads the next line and echoes it, numbered, in the echo window.
  void ReadLogLine();
  // Counts up the number at the front of echo_.
  void CountEchoNumber();
  void LoadLogLines();
  void DispatchLogLine();
  void ReadHostMail();
  void ReadQueueMail();
  void ReadMessagePairs();
  void ReadRoutingBlock();
  bool AtEnd();
  // For a line that is here already: the end as far as is known without waiting
  // for the next line (a log fed through a pipe is handled line by line as it comes).
  bool EndedSoFar();
  // Inserts a line at the cursor row of the work window and writes `text` on it.
  void Show(std::string_view text);
  void ShowMessage(std::string_view label);
  // Counts the message of addr_, and in the traffic under the date line in force
  // (inside the report window the period end holds its time).
  void CountMessage();
  const RunOptions& opt_;
  WorkTables& tables_;
  ReportOutput& out_;
  ReaderState& rd_;
  MsgTotals& totals_;
  platform::Console& con_;
  DayTraffic* traffic_;  // where messages and bytes are also counted by day and hour, when asked
  CountGate* counted_;   // where the messages counted so far (ALL) are told, when asked
  platform::TextReader log_;
  std::string LogLine;
  bool LineHeld = false;
  bool StopReading = false;
  MessageAddresses addr_;
  // The accounting of the messages, made once the phase has opened its tables.
  std::optional<MessageAccounting> accounting_;
  // An entry of the work window put together for one console write; kept so that
  // its storage serves every line of the phase.
  std::string shown_;
  // The echo entry of the last line read: its number (from 1), ":", the line. The
  // number is counted up on its digits; only the line after it is replaced.
  std::string echo_ = "0:";
  std::size_t echo_number_size_ = 2;  // with the ":"
};

bool LogPhase::AtEnd() {
  bool at_end = log_.AtEnd();
  if (log_.error() != 0) IoFailure(log_.error(), opt_.LogFileName);
  return at_end;
}

bool LogPhase::EndedSoFar() {
  bool at_end = log_.EndedSoFar();
  if (log_.error() != 0) IoFailure(log_.error(), opt_.LogFileName);
  return at_end;
}

void LogPhase::DrawFrame() {
  con_.SetWindow(1, 1, platform::kScreenColumns, platform::kScreenRows);
  con_.ClearScreen();
  out_.SetColours(platform::kBlack, platform::kCyan);
  con_.GotoXY(1, 1);
  con_.Write(kRule);
  con_.GotoXY(25, 1);
  con_.Write("Parsing Progress ");
  con_.Write(opt_.LogFileName);
  con_.Write("\xC3");
  con_.NewLine();  // ends the line in plain mode; on the screen only the cursor moves
  con_.GotoXY(1, 17);
  con_.Write(kRule);
  con_.GotoXY(30, 17);
  con_.WriteLine("LOG File Entries\xC3");
  con_.GotoXY(1, 25);
  con_.Write(kRule);  // no line end: it would scroll the screen
  con_.GotoXY(27, 22);
  con_.WriteLine("Wait... Opening Data Files");
}

void LogPhase::ReadLogLine() {
  if (!log_.ReadLine(LogLine)) IoFailure(log_.error(), opt_.LogFileName);
  CountEchoNumber();
  echo_.resize(echo_number_size_ + LogLine.size());
  std::memcpy(echo_.data() + echo_number_size_, LogLine.data(), LogLine.size());
  con_.SetWindow(1, kEchoTop, platform::kScreenColumns, kEchoBottom);
  con_.InsertLine();
  con_.Write(echo_);
  con_.NewLine();
  con_.SetWindow(1, kWorkTop, platform::kScreenColumns, kWorkBottom);
}

void LogPhase::CountEchoNumber() {
  std::size_t digit = echo_number_size_ - 1;  // one past the last digit: the ":"
  while (digit > 0 && echo_[digit - 1] == '9') echo_[--digit] = '0';
  if (digit == 0) {
    echo_.insert(echo_.begin(), '1');  // 9..9 became 10..0
    ++echo_number_size_;
  } else {
    ++echo_[digit - 1];
  }
}

void LogPhase::Show(std::string_view text) {
  con_.InsertLine();
  con_.WriteLine(text);
}

void LogPhase::ShowMessage(std::string_view label) {
  constexpr std::string_view kTo = " To=";
  const MessageAddresses& a = addr_;
  // Sized once, then filled: cheaper than a chain of appends for every message.
  shown_.resize(label.size() + a.SenderUser.size() + 1 + a.SenderHost.size() + kTo.size() + a.RecipientUser.size() + 1 +
                a.RecipientHost.size());
  char* at = shown_.data();
  auto put = [&at](std::string_view text) {
    std::memcpy(at, text.data(), text.size());
    at += text.size();
  };
  put(label);
  put(a.SenderUser);
  *at++ = '@';
  put(a.SenderHost);
  put(kTo);
  put(a.RecipientUser);
  *at++ = '@';
  put(a.RecipientHost);
  con_.InsertLine();
  con_.WriteLine(shown_);
}

void LogPhase::CountMessage() {
  AccountMessage(*accounting_, addr_);
  if (counted_) counted_->Raise(totals_.ALL);
  if (traffic_) traffic_->AddMessage(rd_.RecordDay, HourOfClock(rd_.PeriodEndTime));
}

void LogPhase::Read() {
  const std::string& name = opt_.LogFileName;
  const std::string found = platform::RequireInputFile(name, name);
  if (!log_.Open(found)) IoFailure(errno, found);
  log_.FlushBeforeWaiting(con_);
  DrawFrame();

  const bool msgtot_new = OpenLogTables(tables_, opt_.AppendMode);
  accounting_.emplace(tables_, totals_, rd_, out_);
  StartRouteCounting(*accounting_, tables_.errors);
  ReaderState& rd = rd_;
  rd.PeriodStartDate.clear();
  rd.PeriodStartTime.clear();
  rd.PeriodEndDate.clear();
  rd.PeriodEndTime.clear();
  rd.RecordDay = 0;
  LineHeld = false;
  StopReading = false;
  LoadMsgTotals(totals_, tables_.MSGTOT, msgtot_new);
  out_.RestoreColours();

  ReadLogLine();
  bool started = Contains(LogLine, kStartPhrase);
  if (started) {
    ReadLogLine();
  } else {
    // One message per line that is not a start line and has a line after it.
    while (!AtEnd() && !Contains(LogLine, kStartPhrase)) {
      con_.Problem(kNotALog).WriteLine("ERROR: probably not a MHS log file");
      ReadLogLine();
    }
    started = Contains(LogLine, kStartPhrase);
    if (started) ReadLogLine();
  }
  // A log that ends at its header ends the run; what is open closes on the way out.
  if (AtEnd()) {
    log_.Close();
    if (!started) AbortInvalid(name);
    EndRun(kExitEarlyEnd, {"ERROR: file " + name + " holds nothing after its header ... aborting."});
  }

  rd.LogHostName = HostLineName(LogLine);
  if (rd.LogHostName != rd.HubHostName) {
    const std::string mismatch =
        "ERROR: Logfile HOST name (" + rd.LogHostName + ") does not match Call Rec. file name (" + rd.HubHostName + ")";
    platform::Console& shown = con_.Problem(mismatch);
    shown.WriteLine(mismatch);
    shown.WaitKey();  // also under NOPAUSE: the user must see this
  }
  con_.WriteLine("Host=" + rd.LogHostName);
  out_.SetColours(platform::kYellow, platform::kBlue);

  LoadLogLines();

  FinishRouteCounting(*accounting_);
  TakeInHubCounts(*accounting_);
  SaveMsgTotals(totals_, tables_.MSGTOT, msgtot_new);
  out_.RestoreColours();
  log_.Close();
  con_.SetWindow(1, 1, platform::kScreenColumns, platform::kScreenRows);
}

void LogPhase::LoadLogLines() {
  do {
    if (LineHeld) {
      // The held line has been read: it is handled now, not once the next one is there.
      if (EndedSoFar()) return;
      LineHeld = false;
    } else {
      if (AtEnd()) return;
      ReadLogLine();
    }
    DispatchLogLine();
  } while (!StopReading);
}

void LogPhase::DispatchLogLine() {
  ReaderState& rd = rd_;
  const RunOptions& opt = opt_;
  unsigned phrases = LinePhrases(LogLine);
  if ((phrases & kDatePhrase) && !(phrases & kStopPhrase)) ParseLogDate(con_, opt_, rd_, LogLine);

  if (rd.RecordDay < opt.StartDay || rd.RecordDay > opt.EndDay) {
    platform::Console& shown = con_.Problem(kOutsideWindow);
    shown.InsertLine();
    shown.Write("Skipping Date :");
    shown.WriteLine(rd.PeriodEndDate);
  } else {
    // Each test looks at whatever line is current now: a handler may have read on,
    // so the phrases are found again after each handler.
    if (phrases & kMailFromHostPhrase) {
      if (Contains(LogLine, "queue"))
        ReadQueueMail();
      else
        ReadHostMail();
      phrases = LinePhrases(LogLine);
    }
    if (phrases & kMessageFromPhrase) {
      ReadMessagePairs();
      phrases = LinePhrases(LogLine);
    }
    if (phrases & kRoutingMessagesPhrase) {
      ReadRoutingBlock();
      phrases = LinePhrases(LogLine);
    }
    if (phrases & kInternetPhrase) Show(std::string_view(LogLine).substr(LogLine.find("Internet")));
    if (phrases & kCallToPhrase) Show(std::string_view(LogLine).substr(LogLine.find("Call")));
  }

  if (rd.RecordDay != 0 && rd.RecordDay > opt.EndDay) {
    platform::Console& shown = con_.Problem(kBeyondWindow);
    shown.NewLine();
    shown.WriteLine("Date beyond range halting");
    shown.NewLine();
    StopReading = true;
  }
}

void LogPhase::ReadHostMail() {
  std::string host = TextBetween("host", "(S", "\xB2", LogLine);
  Show("Working on host:" + host);
  ReadLogLine();
  ReadMessagePairs();
}

void LogPhase::ReadQueueMail() {
  std::string host = TextBetween("host", "queue", "\xB2", LogLine);
  Show("Mail from Host:" + host);
  ReadLogLine();
  while (Contains(LogLine, "Message") && Contains(LogLine, "Size") && !EndedSoFar()) {
    std::string size = TextBetween("Size", "bytes", "", LogLine);
    std::string count = TextBetween("ytes,", "Attach", "", LogLine);
    Show("Msg size=" + size + " bytes - # Atts=" + count);
    CountMessageSize(totals_, size, count);
    int64_t bytes;
    if (traffic_ && ParseInteger(size, INT64_MIN, INT64_MAX, bytes))  // as BYTES_REC counts it
      traffic_->AddBytes(rd_.RecordDay, HourOfClock(rd_.PeriodEndTime), bytes);
    ReadLogLine();
  }
  LineHeld = true;
}

void LogPhase::ReadMessagePairs() {
  const std::string& own = rd_.LogHostName;
  while (Contains(LogLine, "Message from") && !AtEnd()) {
    SplitAddress("Message from", LogLine, own, addr_.SenderUser, addr_.SenderHost);
    ReadLogLine();
    SplitAddress(" to  ", LogLine, own, addr_.RecipientUser, addr_.RecipientHost);
    ShowMessage("Host Msg From=");
    CountMessage();
  }
  LineHeld = true;
}

void LogPhase::ReadRoutingBlock() {
  const std::string& own = rd_.LogHostName;
  ReadLogLine();
  while (Contains(LogLine, "Routing msg from") && !AtEnd()) {
    SplitAddress("from", LogLine, own, addr_.SenderUser, addr_.SenderHost);
    ReadLogLine();
    SplitAddress(" ->", LogLine, own, addr_.RecipientUser, addr_.RecipientHost);
    ShowMessage("Message from=");
    CheckDeliveryErrors(*accounting_, addr_, LogLine);
    CountMessage();
    ReadLogLine();
    // The end of the file reads as an empty line, which ends this loop.
    while (Contains(LogLine, "->")) {
      SplitAddress(" ->", LogLine, own, addr_.RecipientUser, addr_.RecipientHost);
      ShowMessage("!Message Out=");
      CheckDeliveryErrors(*accounting_, addr_, LogLine);
      CountMessage();
      ReadLogLine();
    }
  }
  LineHeld = true;
}

}  // namespace

void ReadLogFile(const RunOptions& opt, WorkTables& tables, ReportOutput& out, ReaderState& rd, MsgTotals& totals,
                 DayTraffic* traffic, CountGate* counted) {
  LogPhase phase(opt, tables, out, rd, totals, traffic, counted);
  phase.Read();
}

}  // namespace veskor
