// Opening and closing the report files: new or continued under APPEND, each file
// on its own; a continued worksheet gets its separator label after the old rows and
// the new rows two below it; names from the hub that are no safe file names.
#include "report/report_files.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/recording_console.h"
#include "report/laser_printer.h"
#include "report/report_lines.h"
#include "report/worksheet.h"
#include "run/run.h"

namespace veskor {
namespace {

// Binary mode keeps CR LF pairs and NUL bytes as they are. A file that cannot be opened reads as
// an empty string, just like an empty file.
std::string ReadAll(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteAll(const std::string& name, const std::string& bytes) {
  std::ofstream(name, std::ios::binary | std::ios::trunc) << bytes;
}

// One LABEL record as the sheet holds it.
std::string LabelRecord(int column, int row, const std::string& text) {
  std::string r;
  auto put16 = [&r](int v) {
    r.push_back(static_cast<char>(v & 0xFF));
    r.push_back(static_cast<char>((v >> 8) & 0xFF));
  };
  put16(kOpLabel);
  // The length leaves out the opcode and itself. The 6 covers the FF byte, column, row and closing
  // NUL, so "'new" gives 10.
  put16(static_cast<int>(text.size()) + 6);
  r.push_back('\xFF');
  put16(column);
  put16(row);
  return r + text + '\0';
}

// The explicit length is needed because the bytes contain NULs: built from the bare literal, this
// string would stop at its first byte and be empty.
const std::string kBof("\x00\x00\x02\x00\x04\x04", 6);
const std::string kEof("\x01\x00\x00\x00", 4);

class ReportFilesTest : public ::testing::Test {
 protected:
  // The report names are relative, so each test runs in a fresh directory. The old one is noted
  // before the assertion, because a failed assertion leaves SetUp while TearDown still runs.
  void SetUp() override {
    old_dir_ = std::filesystem::current_path();
    char tmpl[] = "/tmp/veskor-files-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    std::filesystem::current_path(dir_);
    run_.sheet = &sheet_;
    run_.printer = &printer_;
    run_.rd.HubHostName = "NORTH";
    run_.opt.NoPause = true;
  }
  void TearDown() override {
    // Go back first, so that the process does not stand in the directory being removed.
    std::filesystem::current_path(old_dir_);
    std::filesystem::remove_all(dir_);
  }

  // Members are built in declaration order, so the console must stay ahead of those constructed
  // from it.
  platform::RecordingConsole console_;
  veskor::Run run_{console_};
  Worksheet sheet_{console_};
  Printer printer_{console_};

 private:
  std::filesystem::path old_dir_, dir_;
};

TEST_F(ReportFilesTest, WithoutAppendEveryFileStartsEmpty) {
  WriteAll("NORTH.TXT", "old\r\n");
  WriteAll("NORTH.ERR", "old\r\n");
  WriteAll("NORTH.WK1", kBof + LabelRecord(0, 7, "'old") + kEof);
  OpenReportOutputs(run_);
  EXPECT_TRUE(run_.out.OutputsOpen);
  EXPECT_EQ(sheet_.WorksheetRow, 0);
  EXPECT_EQ(printer_.PageSubline, "MHS Host: NORTH");
  EmitLine(run_, "`!new");
  CloseReportOutputs(run_);
  EXPECT_EQ(ReadAll("NORTH.TXT"), "new\r\n");
  EXPECT_EQ(ReadAll("NORTH.ERR"), "");
  EXPECT_EQ(ReadAll("NORTH.WK1"), kBof + LabelRecord(0, 0, "'new") + kEof);
}

TEST_F(ReportFilesTest, AppendContinuesOnlyTheFilesThatExist) {
  run_.opt.AppendMode = true;
  WriteAll("NORTH.TXT", "old\r\n");
  OpenReportOutputs(run_);
  EXPECT_EQ(sheet_.WorksheetRow, 0);
  EmitLine(run_, "new");
  ErrorLogLine(run_, "problem");
  CloseReportOutputs(run_);
  EXPECT_EQ(ReadAll("NORTH.TXT"), "old\r\nnew\r\n");
  EXPECT_EQ(ReadAll("NORTH.ERR"), "problem\r\n");
  // Without "!" the word becomes a right-aligned label, hence the double quote here where the test
  // above has an apostrophe.
  EXPECT_EQ(ReadAll("NORTH.WK1"), kBof + LabelRecord(0, 0, "\"new") + kEof);
}

TEST_F(ReportFilesTest, AppendedSheetGetsTheSeparatorAfterItsLastRow) {
  struct Case {
    const char* name;
    std::string old_records;
    int separator_row;
    int first_new_row;
  } cases[] = {
      {"last row 40", LabelRecord(0, 3, "'a") + LabelRecord(2, 40, "\"b"), 41, 43},
      {"only BOF and EOF", "", 1, 3},
      {"row 0 only", LabelRecord(0, 0, "'a"), 1, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    run_.opt.AppendMode = true;
    run_.out.OutputsOpen = false;
    const std::string old = kBof + c.old_records + kEof;
    WriteAll("NORTH.WK1", old);
    OpenReportOutputs(run_);
    // The separator goes two rows above this one and the row between stays empty: after row 40,
    // label 41, gap 42, new rows from 43. A sheet without cells counts as if row 0 were its last.
    EXPECT_EQ(sheet_.WorksheetRow, c.first_new_row);
    EmitLine(run_, "!new");
    CloseReportOutputs(run_);
    // The old EOF record is overwritten by the separator, a right-aligned blank label.
    EXPECT_EQ(ReadAll("NORTH.WK1"), kBof + c.old_records + LabelRecord(0, c.separator_row, "\" ") +
                                        LabelRecord(0, c.first_new_row, "'new") + kEof);
  }
}

TEST_F(ReportFilesTest, HubNameThatIsNoSafeFileNameIsMadeSafe) {
  // Dots are kept and each "/" becomes "_", which leaves one plain file name in the current
  // directory.
  run_.rd.HubHostName = "../UP/HUB";
  OpenReportOutputs(run_);
  CloseReportOutputs(run_);
  EXPECT_EQ(run_.out.TextName, ".._UP_HUB.TXT");
  EXPECT_EQ(run_.out.ErrorName, ".._UP_HUB.ERR");
  EXPECT_EQ(run_.out.SheetName, ".._UP_HUB.WK1");
  for (const std::string& name : {run_.out.TextName, run_.out.ErrorName, run_.out.SheetName})
    EXPECT_TRUE(std::filesystem::exists(name)) << name;
  // The printed subline keeps the hub name as it was given; only the file names are changed.
  EXPECT_EQ(printer_.PageSubline, "MHS Host: ../UP/HUB");
}

TEST_F(ReportFilesTest, CloseBeforeOpenDoesNothing) {
  // These bytes are no worksheet, so a close that finished or rewrote the file would show.
  WriteAll("NORTH.WK1", "untouched");
  CloseReportOutputs(run_);
  EXPECT_EQ(ReadAll("NORTH.WK1"), "untouched");
  EXPECT_FALSE(run_.out.OutputsOpen);
}

}  // namespace
}  // namespace veskor
