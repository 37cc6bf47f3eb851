// For the phase tests: a fresh run in a scratch directory made current, a recording
// console (of the test's chosen kind), the report output, the six work tables with
// recorded kit errors and a report window. Each phase's own fixture adds its file
// writers and readers.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "base/day_numbers.h"
#include "base/run_values.h"
#include "platform/recording_console.h"
#include "platform/scratch_dir.h"
#include "report/report_output.h"
#include "worktables/recording_kit_errors.h"
#include "worktables/work_tables.h"

namespace veskor::testing {

// The parts of a run that the phases and reports are handed, named as the run
// names them.
struct TestRun {
  explicit TestRun(platform::Console& console) : con(console), out(console, opt) {}
  platform::Console& con;
  RunOptions opt;
  ReaderState rd;
  MsgTotals msg;
  ReportOutput out;
};

template <class ConsoleType = platform::RecordingConsole>
class PhaseTest : public ::testing::Test {
 private:
  // Declared first, so that it is left last: the tables close inside it.
  std::string scratch_prefix_;
  std::optional<platform::ScratchDir> scratch_;

 protected:
  explicit PhaseTest(std::string scratch_prefix) : scratch_prefix_(std::move(scratch_prefix)) {}

  void SetUp() override {
    scratch_.emplace(scratch_prefix_);
    MakeTables();
  }

  void TearDown() override {
    for (const auto& [number, detail] : kit_errors_.seen) ADD_FAILURE() << "kit error " << number << " " << detail;
    run_.out.CloseReportOutputs();
    tables_.reset();
    scratch_.reset();
  }

  // Fresh (unopened) work tables in place of the old ones, which are closed.
  void MakeTables() {
    tables_.reset();
    tables_ = std::make_unique<WorkTables>(kit_errors_);
  }

  void SetReportWindow(const std::string& start, const std::string& end) {
    run_.opt.StartText = start;
    run_.opt.EndText = end;
    run_.opt.StartDay = DateToDay(start, false);
    run_.opt.EndDay = DateToDay(end, false);
  }

  static void WriteFile(const std::string& name, const std::string& bytes) { platform::WriteWholeFile(name, bytes); }
  static std::string ReadFile(const std::string& name) { return platform::ReadWholeFile(name); }

  const std::string& Console() const { return console_.Output(); }

  ConsoleType console_;
  TestRun run_{console_};
  kit::RecordingKitErrors kit_errors_;
  std::unique_ptr<WorkTables> tables_;
};

}  // namespace veskor::testing
