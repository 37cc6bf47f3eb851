// The report output: each sink gets what a line's markup says, the screen pages
// every 23 lines, the header block and end rule; opening and closing the report
// files: new or continued under APPEND, each file on its own; a continued worksheet
// gets its separator label after the old rows and the new rows two below it; names
// from the hub that are no safe file names.
#include "report/report_output.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "base/run_end.h"
#include "platform/file_size_limit.h"
#include "platform/recording_console.h"
#include "platform/scratch_dir.h"
#include "report/laser_printer.h"
#include "report/worksheet.h"

namespace veskor {
namespace {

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
  put16(static_cast<int>(text.size()) + 6);
  r.push_back('\xFF');
  put16(column);
  put16(row);
  return r + text + '\0';
}

const std::string kBof("\x00\x00\x02\x00\x04\x04", 6);
const std::string kEof("\x01\x00\x00\x00", 4);

using platform::ScratchDir;

class ReportFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    old_dir_ = std::filesystem::current_path();
    char tmpl[] = "/tmp/veskor-files-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    std::filesystem::current_path(dir_);
    opt_.NoPause = true;
  }
  void TearDown() override {
    std::filesystem::current_path(old_dir_);
    std::filesystem::remove_all(dir_);
  }

  platform::RecordingConsole console_;
  RunOptions opt_;
  ReportOutput out_{console_, opt_};
  const Worksheet& sheet_ = out_.worksheet();
  const Printer& printer_ = out_.printer();

 private:
  std::filesystem::path old_dir_, dir_;
};

TEST_F(ReportFilesTest, WithoutAppendEveryFileStartsEmpty) {
  WriteAll("NORTH.TXT", "old\r\n");
  WriteAll("NORTH.ERR", "old\r\n");
  WriteAll("NORTH.WK1", kBof + LabelRecord(0, 7, "'old") + kEof);
  out_.OpenReportOutputs("NORTH");
  EXPECT_TRUE(out_.files().OutputsOpen);
  EXPECT_EQ(sheet_.WorksheetRow, 0);
  EXPECT_EQ(printer_.PageSubline, "MHS Host: NORTH");
  out_.EmitLine("`!new");
  out_.CloseReportOutputs();
  EXPECT_EQ(ReadAll("NORTH.TXT"), "new\r\n");
  EXPECT_EQ(ReadAll("NORTH.ERR"), "");
  EXPECT_EQ(ReadAll("NORTH.WK1"), kBof + LabelRecord(0, 0, "'new") + kEof);
}

TEST_F(ReportFilesTest, AppendContinuesOnlyTheFilesThatExist) {
  opt_.AppendMode = true;
  WriteAll("NORTH.TXT", "old\r\n");
  out_.OpenReportOutputs("NORTH");
  EXPECT_EQ(sheet_.WorksheetRow, 0);
  out_.EmitLine("new");
  out_.ErrorLogLine("problem");
  out_.CloseReportOutputs();
  EXPECT_EQ(ReadAll("NORTH.TXT"), "old\r\nnew\r\n");
  EXPECT_EQ(ReadAll("NORTH.ERR"), "problem\r\n");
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
    opt_.AppendMode = true;
    const std::string old = kBof + c.old_records + kEof;
    WriteAll("NORTH.WK1", old);
    out_.OpenReportOutputs("NORTH");
    EXPECT_EQ(sheet_.WorksheetRow, c.first_new_row);
    out_.EmitLine("!new");
    out_.CloseReportOutputs();
    // The old EOF record is overwritten by the separator, a right-aligned blank label.
    EXPECT_EQ(ReadAll("NORTH.WK1"), kBof + c.old_records + LabelRecord(0, c.separator_row, "\" ") +
                                        LabelRecord(0, c.first_new_row, "'new") + kEof);
  }
}

TEST_F(ReportFilesTest, HubNameThatIsNoSafeFileNameIsMadeSafe) {
  out_.OpenReportOutputs("../UP/HUB");
  out_.CloseReportOutputs();
  EXPECT_EQ(out_.files().TextName, ".._UP_HUB.TXT");
  EXPECT_EQ(out_.files().ErrorName, ".._UP_HUB.ERR");
  EXPECT_EQ(out_.files().SheetName, ".._UP_HUB.WK1");
  for (const std::string& name : {out_.files().TextName, out_.files().ErrorName, out_.files().SheetName})
    EXPECT_TRUE(std::filesystem::exists(name)) << name;
  EXPECT_EQ(printer_.PageSubline, "MHS Host: ../UP/HUB");
}

TEST_F(ReportFilesTest, AFileThatCannotBeWrittenAtCloseEndsTheRun) {
  // The lines of the text report and of the error log wait in their buffers until
  // the files are closed; a file-size limit makes the write at the close fail, and
  // that must end the run with the I/O failure report naming the file.
  for (const bool error_log : {false, true}) {
    SCOPED_TRACE(error_log ? "error log" : "text report");
    out_.OpenReportOutputs("NORTH");
    for (int i = 0; i < 100; ++i) {
      if (error_log)
        out_.ErrorLogLine(std::string(100, 'x'));
      else
        out_.EmitLine(std::string(100, 'x'));
    }
    RunEnd end{-1, {}};
    try {
      platform::FileSizeLimit limit(4096);
      out_.CloseReportOutputs();
    } catch (const RunEnd& e) {
      end = e;
    }
    EXPECT_EQ(end.exit_code, EFBIG);
    EXPECT_EQ(end.lines, std::vector<std::string>{IoFailureText(EFBIG, error_log ? "NORTH.ERR" : "NORTH.TXT")});
    out_.CloseReportOutputs();  // what is left open is closed
  }
}

TEST_F(ReportFilesTest, AFullWorksheetIsSaidOnceAndTheOtherSinksGoOn) {
  out_.OpenReportOutputs("NORTH");
  for (int i = 0; i <= kLastWorksheetRow + 5; ++i) out_.EmitLine("line");
  const std::string full =
      "The worksheet NORTH.WK1 is full (32768 rows): the report lines go on in the text report only.\n";
  EXPECT_EQ(console_.Output().find(full), console_.Output().rfind(full));
  EXPECT_NE(console_.Output().find(full), std::string::npos);
  out_.CloseReportOutputs();
  std::string txt = ReadAll("NORTH.TXT");
  EXPECT_EQ(static_cast<int>(std::count(txt.begin(), txt.end(), '\n')), kLastWorksheetRow + 6);

  // A run that continues it says so at once, and adds nothing to it.
  const std::string sheet = ReadAll("NORTH.WK1");
  platform::RecordingConsole console;
  opt_.AppendMode = true;
  ReportOutput next(console, opt_);
  next.OpenReportOutputs("NORTH");
  EXPECT_EQ(console.Output(), full);
  next.EmitLine("more");
  next.CloseReportOutputs();
  EXPECT_EQ(console.Output(), full + "more\n");
  EXPECT_EQ(ReadAll("NORTH.WK1"), sheet);
}

TEST_F(ReportFilesTest, CloseBeforeOpenDoesNothing) {
  WriteAll("NORTH.WK1", "untouched");
  out_.CloseReportOutputs();
  EXPECT_EQ(ReadAll("NORTH.WK1"), "untouched");
  EXPECT_FALSE(out_.files().OutputsOpen);
}

TEST(EmitLine, PagesEvery23LinesAndClearsWithoutWaitUnderNoPause) {
  const std::string pause = "Paused ... press any key to continue";
  for (bool no_pause : {false, true}) {
    platform::RecordingConsole con;
    RunOptions opt;
    opt.NoPause = no_pause;
    ReportOutput out(con, opt);
    for (int i = 1; i <= 23; ++i) out.EmitLine("line");
    EXPECT_EQ(con.KeyWaits(), 0);
    EXPECT_EQ(con.ScreenClears(), 0);
    out.EmitLine("24th");
    EXPECT_EQ(con.ScreenClears(), 1);
    const std::string tail = no_pause ? "line\n24th\n" : "line\n" + pause + "24th\n";
    EXPECT_EQ(con.Output().substr(con.Output().size() - tail.size()), tail);
    EXPECT_EQ(con.KeyWaits(), no_pause ? 0 : 1);
    // The line that caused the pause was the first of its page: 22 more fit.
    for (int i = 1; i <= 22; ++i) out.EmitLine("more");
    EXPECT_EQ(con.ScreenClears(), 1);
    out.EmitLine("next page");
    EXPECT_EQ(con.ScreenClears(), 2);
    // A fresh page asked for starts the count again: 23 lines, then the pause.
    out.NewScreenPage();
    for (int i = 1; i <= 23; ++i) out.EmitLine("fresh");
    EXPECT_EQ(con.ScreenClears(), 3);
    out.EmitLine("24th again");
    EXPECT_EQ(con.ScreenClears(), 4);
    EXPECT_EQ(con.KeyWaits(), no_pause ? 0 : 3);
  }
}

TEST(EmitLine, EachSinkGetsWhatTheMarkupSays) {
  ScratchDir scratch;
  platform::RecordingConsole con;
  RunOptions opt;
  opt.NoPause = true;
  opt.PrinterOutput = true;
  ReportOutput out(con, opt);
  setenv("VESKOR_PRINTER", "PRINTER.OUT", 1);
  setenv("VESKOR_PROLOGUE", "NOPROLOGUE.PDF", 1);
  out.PrinterSetup();
  out.OpenReportOutputs("HUB");
  out.BeginPrintedReport("T");
  const std::size_t header_bytes = ReadAll("PRINTER.OUT").size();

  out.EmitLine("` ");             // screen and text only, an empty worksheet row
  out.EmitLine(".not in sheet");  // no worksheet row at all
  out.EmitLine("%!small note");   // printed small, one label
  out.EmitLine("~ 3=---");        // three repeat cells
  out.EmitLine("12 3.5 N/A");     // words
  EXPECT_EQ(out.worksheet().WorksheetRow, 4);
  out.EndPrintedReport();
  out.CloseReportOutputs();

  EXPECT_EQ(ReadAll("HUB.TXT"), " \r\nnot in sheet\r\nsmall note\r\n---\r\n12 3.5 N/A\r\n");
  const std::string printed = ReadAll("PRINTER.OUT").substr(header_bytes);
  EXPECT_EQ(printed.find(" \x1b"), std::string::npos);
  EXPECT_NE(printed.find("not in sheet"), std::string::npos);
  // The note goes out in the small font; ordinary short lines in the normal one.
  const std::string small_font = "\x1b(10U\x1b(sp16.66h8.5vsb0T";
  EXPECT_NE(printed.find(small_font + "small note"), std::string::npos);
  EXPECT_NE(printed.find("12 3.5 N/A"), std::string::npos);
  EXPECT_EQ(printed.find(small_font + "12 3.5"), std::string::npos);

  // Row 0: nothing; row 1: the note label; row 2: three repeat cells; row 3: the words.
  const std::string wk = ReadAll("HUB.WK1");
  EXPECT_NE(wk.find(std::string("\xFF\x00\x00\x01\x00'small note\x00", 16)), std::string::npos);
  EXPECT_NE(wk.find(std::string("\xFF\x02\x00\x02\x00\\=\x00", 8)), std::string::npos);
  EXPECT_NE(wk.find(std::string("\x0D\x00\x07\x00\xFF\x00\x00\x03\x00\x0C\x00", 11)), std::string::npos);
  unsetenv("VESKOR_PRINTER");
  unsetenv("VESKOR_PROLOGUE");
}

TEST(ReportHeader, WritesTheHeaderBlockAndTrimsThePeriodTexts) {
  ScratchDir scratch;
  platform::RecordingConsole con;
  RunOptions opt;
  opt.NoPause = true;
  ReportOutput out(con, opt);
  ReaderState rd;
  rd.HubHostName = "NORTH";
  rd.PeriodStartDate = " 04-Jan-93";
  rd.PeriodStartTime = "08:00";
  rd.PeriodEndDate = "05/01/93";
  rd.PeriodEndTime = " 09:15";
  out.OpenReportOutputs("NORTH");
  out.ReportHeader("CALL RECORD LOG", "~~~~ ~~~~~~ ~~~", rd);
  out.ReportEndRule();
  out.CloseReportOutputs();
  const std::string pad(29, ' ');
  EXPECT_EQ(ReadAll("NORTH.TXT"), pad + "MHS Host NORTH\r\n \r\n" + pad + "CALL RECORD LOG\r\n" + pad +
                                      "~~~~ ~~~~~~ ~~~\r\n \r\n \r\n" + "Report period from 01/01/90 to 31/12/99\r\n" +
                                      "Actual period from 04-Jan-93 at 08:00 to 05/01/93 at 09:15\r\n \r\n" + " \r\n" +
                                      std::string(79, '*') + "\r\n \r\n");
  EXPECT_EQ(rd.PeriodStartDate, "04-Jan-93");
  // The end rule's three lines begin a screen page of their own: 20 more fit.
  const int clears = con.ScreenClears();
  for (int i = 1; i <= 20; ++i) out.EmitLine("line");
  EXPECT_EQ(con.ScreenClears(), clears);
  out.EmitLine("next page");
  EXPECT_EQ(con.ScreenClears(), clears + 1);
}

}  // namespace
}  // namespace veskor
