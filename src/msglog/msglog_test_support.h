// A fresh run for the message log tests: a temporary directory made current, a
// recording console that also draws a screen, the six work tables with recorded
// kit errors, the call tables and report outputs open for hub HUB1 and a January 95
// report window. Helpers write a log file, run the phase and read ROUTE, HUBS,
// MSGTOT and the files back.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "base/day_numbers.h"
#include "base/run_end.h"
#include "base/text_ops.h"
#include "msglog/log_reader.h"
#include "msglog/message_accounting.h"
#include "platform/files.h"
#include "platform/recording_console.h"
#include "platform/screen_model.h"
#include "support/phase_test_support.h"
#include "worktables/work_tables.h"

namespace veskor::testing {

// A recording console on a screen model, so a test can look at the progress screen.
struct ScreenHolder {
  platform::ScreenModel screen;  // what a terminal would show
};

class ScreenConsole : private ScreenHolder, public platform::RecordingConsole {
 public:
  // The model (a base constructed first) lives as long as the console.
  ScreenConsole() : RecordingConsole(&screen) {}
  const platform::ScreenModel& Screen() const { return screen; }
};

class LogRunTest : public PhaseTest<ScreenConsole> {
 protected:
  LogRunTest() : PhaseTest("veskor-msglog") {}

  void SetUp() override {
    PhaseTest::SetUp();
    SetReportWindow("01/01/95", "31/01/95");
    run_.opt.NoPause = true;
    run_.opt.LogFileName = "HUB.L00";
    run_.rd.HubHostName = "HUB1";
    OpenRun();
  }

  void TearDown() override {
    CloseRun();
    PhaseTest::TearDown();
  }

  // Opens the tables of the call phase and the report outputs, as a run has them
  // when the log phase starts (CALL closed).
  void OpenRun() {
    MakeTables();
    OpenCallTables(*tables_, run_.opt.AppendMode);
    CloseWorkTable(tables_->CALL);
    run_.out.OpenReportOutputs(run_.rd.HubHostName);
  }

  // Closes what is open and forgets the tables, as the end of a run does.
  void CloseRun() {
    if (tables_) {
      for (kit::Table* t : {&tables_->ROUTE, &tables_->MSGTOT, &tables_->HUBS, &tables_->TRANS, &tables_->SESSION})
        if (t->IsOpen()) CloseWorkTable(*t);
    }
    run_.out.CloseReportOutputs();
    tables_.reset();
  }

  // Opens ROUTE and MSGTOT as the log phase does, for tests of single steps.
  void OpenLogTablesOnly() {
    msgtot_new_ = OpenLogTables(*tables_, run_.opt.AppendMode);
    run_.rd.LogHostName = "HUB1";
  }

  // The accounting of a log phase on the tables as they are now, with nothing
  // remembered yet.
  MessageAccounting Accounting() { return MessageAccounting(*tables_, run_.msg, run_.rd, run_.out); }
  // One message counted as a fresh accounting counts it (every record looked up).
  void AccountOne(const MessageAddresses& m) {
    MessageAccounting accounting = Accounting();
    AccountMessage(accounting, m);
    TakeInHubCounts(accounting);
  }
  void LoadTotals() { LoadMsgTotals(run_.msg, tables_->MSGTOT, msgtot_new_); }
  void SaveTotals() { SaveMsgTotals(run_.msg, tables_->MSGTOT, msgtot_new_); }

  // A HUBS record for `host`, as the call phase leaves it.
  void AddHub(const std::string& host) {
    kit::Table& hubs = tables_->HUBS;
    hubs.Blank();
    hubs.FieldPut("HOST", host);
    hubs.Append();
  }

  // Writes the log file with "\n" turned into CR LF and runs the phase.
  void ReadLog(const std::string& text) {
    std::string bytes;
    for (char c : text) {
      if (c == '\n') bytes += '\r';
      bytes += c;
    }
    WriteFile(run_.opt.LogFileName, bytes);
    ReadLogFile(run_.opt, *tables_, run_.out, run_.rd, run_.msg);
  }

  std::string ErrorLogText() {
    run_.out.FlushReportFiles();
    return ReadFile(run_.out.files().ErrorName);
  }
  std::string TextReportText() {
    run_.out.FlushReportFiles();
    return ReadFile(run_.out.files().TextName);
  }

  // ROUTE in WORKGROUP order: "WORKGROUP|USER|SENT|RECEIVED|TOTALMSG" at full width.
  std::vector<std::string> RouteRows() {
    std::vector<std::string> rows;
    kit::Table& t = tables_->ROUTE;
    t.SetOrder(1);
    for (t.GetRec(kit::Move::Top); !t.Eof(); t.GetRec(kit::Move::Next))
      rows.push_back(t.FieldGet("WORKGROUP") + "|" + t.FieldGet("USER") + "|" + t.FieldGet("SENT") + "|" +
                     t.FieldGet("RECEIVED") + "|" + t.FieldGet("TOTALMSG"));
    return rows;
  }

  // HUBS in HOST order: "HOST sent/received" without trailing blanks.
  std::vector<std::string> HubsRows() {
    std::vector<std::string> rows;
    kit::Table& t = tables_->HUBS;
    for (t.GetRec(kit::Move::Top); !t.Eof(); t.GetRec(kit::Move::Next))
      rows.push_back(TrimRight(t.FieldGet("HOST")) + " " + TrimRight(t.FieldGet("MSG_SENT")) + "/" +
                     TrimRight(t.FieldGet("MSG_REC")));
    return rows;
  }

  // The ten totals as "ALL RECEIVED SENT INTERNAL HVIA BYTES_REC ATTACH UNREACH NO_RIGHTS UNDELIV".
  static std::string Totals(const MsgTotals& t) {
    std::ostringstream s;
    s << t.ALL << ' ' << t.RECEIVED << ' ' << t.SENT << ' ' << t.INTERNAL << ' ' << t.HVIA << ' ' << t.BYTES_REC << ' '
      << t.ATTACH << ' ' << t.UNREACH << ' ' << t.NO_RIGHTS << ' ' << t.UNDELIV;
    return s.str();
  }

  bool msgtot_new_ = true;  // as OpenLogTablesOnly found MSGTOT
};

}  // namespace veskor::testing
