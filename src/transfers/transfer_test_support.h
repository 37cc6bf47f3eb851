// A fresh run for the transfer phase tests: a temporary directory made current, a
// recording console, the work tables with recorded kit errors (HUBS, SESSION and CALL
// opened as the call phase leaves them), a January 93 report window and plenty of
// messages. Helpers add SESSION rows, write a transfer file and read TRANS back.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "base/day_numbers.h"
#include "base/text_ops.h"
#include "platform/recording_console.h"
#include "support/phase_test_support.h"
#include "transfers/transfer_reader.h"
#include "worktables/work_tables.h"

namespace veskor::transfer_test {

struct SessionRow {
  const char* host;
  const char* id;
  const char* date;  // DD/MM/YY
  bool error = false;
};

class TransferRunTest : public testing::PhaseTest<> {
 protected:
  TransferRunTest() : PhaseTest("veskor-transfers") {}

  void SetUp() override {
    PhaseTest::SetUp();
    run_.opt.StartDay = DateToDay("01/01/93", false);
    run_.opt.EndDay = DateToDay("31/01/93", false);
    run_.opt.TransferFileName = "HUB.T00";
    run_.msg.ALL = 1000;
    run_.rd.HubHostName = "HUB";
    OpenCallTables(*tables_, false);
  }

  void AddSessions(const std::vector<SessionRow>& rows) {
    kit::Table& s = tables_->SESSION;
    for (const SessionRow& r : rows) {
      s.Blank();
      s.DatePut("DATE", DateToDay(r.date, false));
      s.FieldPut("HOST", r.host);
      s.FieldPut("ID", r.id);
      if (r.error) s.FieldPut("SESS_ERR", "!");
      s.Append();
    }
  }

  // Writes the transfer file: a header and then `body` as written (no line end
  // added), and runs the phase.
  void ReadTransfers(const std::string& body) {
    WriteFile("HUB.T00", "0,HUB.T00,HUB,1234,2,04/01/93,480\r\n" + body);
    ReadTransferFile(run_.opt, *tables_, run_.out, run_.rd, run_.msg);
  }

  // TRANS in HOST order: "HOST duration/in/out/bytes/attach/res0/res1/res255",
  // every field without its blanks (a blank field shows as nothing).
  std::vector<std::string> TransRows() {
    std::vector<std::string> rows;
    kit::Table& t = tables_->TRANS;
    t.GetRec(kit::Move::Top);
    while (!t.Eof()) {
      std::string row = Trim(t.FieldGet("HOST")) + " ";
      const char* fields[] = {"DURATION", "INBOUND", "OUTBOUND", "BYTES", "ATTACH", "RES0", "RES1", "RES255"};
      for (int i = 0; i < 8; ++i) row += (i ? "/" : "") + Trim(t.FieldGet(fields[i]));
      rows.push_back(row);
      t.GetRec(kit::Move::Next);
    }
    return rows;
  }

  // SESSION in ID order (equal IDs in the order they were added): "HOST=VALID".
  std::vector<std::string> SessionMarks() {
    std::vector<std::string> marks;
    kit::Table& s = tables_->SESSION;
    s.GetRec(kit::Move::Top);
    while (!s.Eof()) {
      marks.push_back(Trim(s.FieldGet("HOST")) + "=" + s.FieldGet("VALID"));
      s.GetRec(kit::Move::Next);
    }
    return marks;
  }
};

}  // namespace veskor::transfer_test
