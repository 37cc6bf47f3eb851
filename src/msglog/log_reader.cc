// The MHS log phase: one pass over the log file with one line in memory and at most
// one line held back for the main loop (a handler that reads ahead leaves the first
// line it did not use). The progress screen has a work window (what was recognised)
// and an echo window (the lines read); both insert each entry at their top row.
#include "msglog/log_reader.h"

#include <cstring>
#include <string>
#include <string_view>

#include "msglog/log_lines.h"
#include "msglog/message_accounting.h"
#include "msglog/message_reports.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/text_file.h"
#include "report/report_files.h"
#include "report/report_lines.h"
#include "run/run.h"
#include "base/run_end.h"
#include "base/text_ops.h"
#include "worktables/work_tables.h"

namespace veskor {

namespace {

constexpr std::string_view kStartPhrase = "*  Start:";
const std::string kRule(79, '\xC4');

// Screen rows of the progress screen: the work window, the echo window.
constexpr int kWorkTop = 2, kWorkBottom = 16, kEchoTop = 18, kEchoBottom = 24;

class LogPhase {
 public:
  explicit LogPhase(Run& run) : run_(run), con_(run.con) {}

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
  // Inserts a line at the cursor row of the work window and writes `text` on it.
  void Show(std::string_view text);
  void ShowMessage(std::string_view label);
  [[noreturn]] void EndRunAfterHeader();

  Run& run_;
  platform::Console& con_;
  platform::TextReader log_;
  std::string LogLine;
  bool LineHeld = false;
  bool StopReading = false;
  MessageAddresses addr_;
  // ROUTE's and HUBS's counting fields, named once the phase has opened its tables.
  MessageFields msg_fields_;
  // The ROUTE and HUBS rows of the keys and hosts counted so far in this phase.
  KnownRows known_rows_;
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
  if (log_.error() != 0) IoFailure(log_.error(), run_.opt.LogFileName);
  return at_end;
}

void LogPhase::DrawFrame() {
  con_.SetWindow(1, 1, platform::kScreenColumns, platform::kScreenRows);
  con_.ClearScreen();
  SetColours(run_, platform::kBlack, platform::kCyan);
  con_.GotoXY(1, 1);
  con_.Write(kRule);
  con_.GotoXY(25, 1);
  con_.Write("Parsing Progress ");
  con_.Write(run_.opt.LogFileName);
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
  if (!log_.ReadLine(LogLine)) IoFailure(log_.error(), run_.opt.LogFileName);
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
  shown_.resize(label.size() + a.SenderUser.size() + 1 + a.SenderHost.size() + kTo.size() + a.RecipientUser.size() +
                1 + a.RecipientHost.size());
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

void LogPhase::EndRunAfterHeader() {
  log_.Close();
  WorkTables& t = *run_.tables;
  for (kit::Table* table : {&t.CALL, &t.ROUTE, &t.MSGTOT, &t.HUBS, &t.TRANS, &t.SESSION})
    if (table->IsOpen()) CloseWorkTable(*table);
  CloseReportOutputs(run_);
  EndRun(0, {});
}

void LogPhase::Read() {
  const std::string& name = run_.opt.LogFileName;
  if (!platform::FileExists(name)) AbortNotFound(run_, name);
  if (!log_.Open(name)) IoFailure(errno, name);
  DrawFrame();

  run_.MsgTotNew = OpenLogTables(*run_.tables, run_.opt.AppendMode);
  msg_fields_ = MessageFieldsOf(*run_.tables);
  ReaderState& rd = run_.rd;
  rd.PeriodStartDate.clear();
  rd.PeriodStartTime.clear();
  rd.PeriodEndDate.clear();
  rd.PeriodEndTime.clear();
  rd.RecordDay = 0;
  LineHeld = false;
  StopReading = false;
  LoadMsgTotals(run_);
  RestoreColours(run_);

  ReadLogLine();
  if (Contains(LogLine, kStartPhrase)) {
    ReadLogLine();
  } else {
    // One message per line that is not a start line and has a line after it.
    while (!AtEnd() && !Contains(LogLine, kStartPhrase)) {
      con_.WriteLine("ERROR: probably not a MHS log file");
      ReadLogLine();
    }
    if (Contains(LogLine, kStartPhrase)) ReadLogLine();
  }
  if (AtEnd()) EndRunAfterHeader();

  rd.LogHostName = HostLineName(LogLine);
  if (rd.LogHostName != rd.HubHostName) {
    con_.WriteLine("ERROR: Logfile HOST name (" + rd.LogHostName + ") does not match Call Rec. file name (" +
                   rd.HubHostName + ")");
    con_.WaitKey();  // also under NOPAUSE: the user must see this
  }
  con_.WriteLine("Host=" + rd.LogHostName);
  SetColours(run_, platform::kYellow, platform::kBlue);

  LoadLogLines();

  SaveMsgTotals(run_);
  RestoreColours(run_);
  log_.Close();
  con_.SetWindow(1, 1, platform::kScreenColumns, platform::kScreenRows);
  MessageReports(run_);
}

void LogPhase::LoadLogLines() {
  do {
    if (AtEnd()) return;
    if (LineHeld)
      LineHeld = false;
    else
      ReadLogLine();
    DispatchLogLine();
  } while (!StopReading);
}

void LogPhase::DispatchLogLine() {
  ReaderState& rd = run_.rd;
  const RunOptions& opt = run_.opt;
  unsigned phrases = LinePhrases(LogLine);
  if ((phrases & kDatePhrase) && !(phrases & kStopPhrase)) ParseLogDate(run_, LogLine);

  if (rd.RecordDay < opt.StartDay || rd.RecordDay > opt.EndDay) {
    con_.InsertLine();
    con_.Write("Skipping Date :");
    con_.WriteLine(rd.PeriodEndDate);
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
    con_.NewLine();
    con_.WriteLine("Date beyond range halting");
    con_.NewLine();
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
  while (Contains(LogLine, "Message") && Contains(LogLine, "Size") && !AtEnd()) {
    std::string size = TextBetween("Size", "bytes", "", LogLine);
    std::string count = TextBetween("ytes,", "Attach", "", LogLine);
    Show("Msg size=" + size + " bytes - # Atts=" + count);
    CountMessageSize(run_, size, count);
    ReadLogLine();
  }
  LineHeld = true;
}

void LogPhase::ReadMessagePairs() {
  const std::string& own = run_.rd.LogHostName;
  while (Contains(LogLine, "Message from") && !AtEnd()) {
    SplitAddress("Message from", LogLine, own, addr_.SenderUser, addr_.SenderHost);
    ReadLogLine();
    SplitAddress(" to  ", LogLine, own, addr_.RecipientUser, addr_.RecipientHost);
    ShowMessage("Host Msg From=");
    AccountMessage(run_, msg_fields_, known_rows_, addr_);
  }
  LineHeld = true;
}

void LogPhase::ReadRoutingBlock() {
  const std::string& own = run_.rd.LogHostName;
  ReadLogLine();
  while (Contains(LogLine, "Routing msg from") && !AtEnd()) {
    SplitAddress("from", LogLine, own, addr_.SenderUser, addr_.SenderHost);
    ReadLogLine();
    SplitAddress(" ->", LogLine, own, addr_.RecipientUser, addr_.RecipientHost);
    ShowMessage("Message from=");
    CheckDeliveryErrors(run_, addr_, LogLine);
    AccountMessage(run_, msg_fields_, known_rows_, addr_);
    ReadLogLine();
    // The end of the file reads as an empty line, which ends this loop.
    while (Contains(LogLine, "->")) {
      SplitAddress(" ->", LogLine, own, addr_.RecipientUser, addr_.RecipientHost);
      ShowMessage("!Message Out=");
      CheckDeliveryErrors(run_, addr_, LogLine);
      AccountMessage(run_, msg_fields_, known_rows_, addr_);
      ReadLogLine();
    }
  }
  LineHeld = true;
}

}  // namespace

void ReadLogFile(Run& run) {
  LogPhase phase(run);
  phase.Read();
}

}  // namespace veskor
