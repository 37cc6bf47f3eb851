// A fresh run for the call phase tests: a temporary directory made current, a
// recording console, the six work tables with recorded kit errors and a January 93
// report window. Helpers write a call record file, run the phase and read the
// CALL, SESSION and HUBS rows and the error log back as short texts.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "base/day_numbers.h"
#include "base/run_end.h"
#include "base/text_ops.h"
#include "calls/call_reader.h"
#include "platform/recording_console.h"
#include "support/phase_test_support.h"
#include "worktables/work_tables.h"

namespace veskor::testing {

inline const std::string kCallHeader = "0,HUB.C00,HUB,1234,2,04/01/93,480\r\n";

class CallRunTest : public PhaseTest<> {
 protected:
  CallRunTest() : PhaseTest("veskor-calls") {}

  void SetUp() override {
    PhaseTest::SetUp();
    SetReportWindow("01/01/93", "31/01/93");
    run_.opt.NoPause = true;
    run_.opt.CallFileName = "HUB.C00";
  }

  // Fresh tables, reader state and console output for a further case in one test.
  void Reset() {
    run_.out.CloseReportOutputs();
    MakeTables();
    run_.rd = ReaderState{};
    console_.ClearOutput();
  }

  // Writes HUB.C00 as the header followed by `body` exactly, and runs the phase.
  void ReadCalls(const std::string& body, const std::string& header = kCallHeader) {
    WriteFile("HUB.C00", header + body);
    ReadCallFile(run_.opt, *tables_, run_.out, run_.rd);
  }

  // The error log as written so far.
  std::string ErrorLogText() {
    run_.out.FlushReportFiles();
    return ReadFile(run_.out.files().ErrorName);
  }

  // CALL in HOST order: "HOST ver/orig/ans/tot/in/out/con/res0/res1/res2/res127/res255/speed",
  // every field without its trailing blanks.
  std::vector<std::string> CallRows() {
    static const char* const kFields[] = {"SESS_VER",  "ORIGINATE", "ANSWER", "TOT_DURAT", "IN_DURAT",
                                          "OUT_DURAT", "CON_TYPE",  "RES0",   "RES1",      "RES2",
                                          "RES127",    "RES255",    "SPEED"};
    std::vector<std::string> rows;
    kit::Table& t = tables_->CALL;
    t.GetRec(kit::Move::Top);
    while (!t.Eof()) {
      std::string row = TrimRight(t.FieldGet("HOST")) + " ";
      for (int i = 0; i < 13; ++i) row += (i ? "/" : "") + TrimRight(t.FieldGet(kFields[i]));
      rows.push_back(row);
      t.GetRec(kit::Move::Next);
    }
    return rows;
  }

  // SESSION in record order: "HOST|ID|SESS_ERR|VALID|DATE" at full field width.
  std::vector<std::string> SessionRows() {
    std::vector<std::string> rows;
    kit::Table& t = tables_->SESSION;
    // Record order: walk the ID index and sort by record number afterwards.
    std::vector<std::pair<long, std::string>> by_record;
    t.GetRec(kit::Move::Top);
    while (!t.Eof()) {
      by_record.emplace_back(t.RecNo(), t.FieldGet("HOST") + "|" + t.FieldGet("ID") + "|" + t.FieldGet("SESS_ERR") +
                                            "|" + t.FieldGet("VALID") + "|" + t.FieldGet("DATE"));
      t.GetRec(kit::Move::Next);
    }
    std::sort(by_record.begin(), by_record.end());
    for (auto& [recno, row] : by_record) rows.push_back(row);
    return rows;
  }

  // HUBS in HOST order: "HOST=SERIAL_NO" without trailing blanks.
  std::vector<std::string> HubsRows() {
    std::vector<std::string> rows;
    kit::Table& t = tables_->HUBS;
    t.GetRec(kit::Move::Top);
    while (!t.Eof()) {
      rows.push_back(TrimRight(t.FieldGet("HOST")) + "=" + TrimRight(t.FieldGet("SERIAL_NO")));
      t.GetRec(kit::Move::Next);
    }
    return rows;
  }
};

// One call record line: the fields given, joined by commas, CR LF at the end.
inline std::string CallLine(std::initializer_list<std::string> fields) {
  std::string line;
  for (const std::string& f : fields) line += (line.empty() ? "" : ",") + f;
  return line + "\r\n";
}

// A call record line of the usual shape.
inline std::string Call(const std::string& date, const std::string& time, const std::string& direction,
                        const std::string& id, const std::string& host, const std::string& serial,
                        const std::string& total, const std::string& out, const std::string& in,
                        const std::string& con_type, const std::string& result, const std::string& version = "2",
                        const std::string& speed = "9600") {
  return CallLine(
      {"1", "x", date, time, direction, id, host, serial, version, "x", total, out, in, con_type, speed, result});
}

}  // namespace veskor::testing
