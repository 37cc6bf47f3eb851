#include "report/report_lines.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/recording_console.h"
#include "platform/scratch_dir.h"
#include "report/laser_printer.h"
#include "report/worksheet.h"
#include "run/run.h"

namespace veskor {
namespace {

std::string ReadAll(const std::string& name) { return platform::ReadWholeFile(name); }

using platform::ScratchDir;

TEST(Markup, MarksAreTakenOffOnlyInOrder) {
  struct Case {
    const char* in;
    const char* text;
    bool no_printer, small, no_sheet, single, repeat;
    int count;
    char ch;
  } cases[] = {
      {"plain", "plain", false, false, false, false, false, 0, 0},
      {"` ", " ", true, false, false, false, false, 0, 0},
      {"`", "", true, false, false, false, false, 0, 0},
      {"%!note", "note", false, true, false, true, false, 0, 0},
      {"`.!saved", "saved", true, false, true, true, false, 0, 0},
      {"~10=----", "----", false, false, false, false, true, 10, '='},
      {"~ 8=--", "--", false, false, false, false, true, 8, '='},
      {"~xx=ab", "ab", false, false, false, false, true, 0, '='},
      {"~10#", "", false, false, false, false, true, 10, '#'},
      {"`!~ 2=x", "x", true, false, false, true, true, 2, '='},
      {"%`late", "`late", false, true, false, false, false, 0, 0},   // backquote after "%" stays
      {"!`keep", "`keep", false, false, false, true, false, 0, 0},   // backquote after "!" stays
      {".%x", "%x", false, false, true, false, false, 0, 0},
  };
  for (const Case& c : cases) {
    ReportLine line = ParseMarkup(c.in);
    SCOPED_TRACE(c.in);
    EXPECT_EQ(line.Text, c.text);
    EXPECT_EQ(line.NoPrinter, c.no_printer);
    EXPECT_EQ(line.SmallPrint, c.small);
    EXPECT_EQ(line.NoWorksheet, c.no_sheet);
    EXPECT_EQ(line.SingleLabel, c.single);
    EXPECT_EQ(line.Repeat, c.repeat);
    EXPECT_EQ(line.RepeatCount, c.count);
    if (c.repeat) {
      EXPECT_EQ(line.RepeatChar, c.ch);
    }
  }
  EXPECT_EQ(ParseMarkup(std::string(300, 'a')).Text.size(), 255u);
}

TEST(ColumnHelpers, AlignAndAdd) {
  EXPECT_EQ(RightAlign("   ", 6), "     0");
  EXPECT_EQ(RightAlign("12  ", 5), "   12");
  EXPECT_EQ(RightAlign("1234567", 3), "1234567");
  EXPECT_EQ(LeftAlign("AB", 4), "AB  ");
  EXPECT_EQ(LeftAlign("ABCDE", 4), "ABCDE");
  EXPECT_EQ(IntText(-5, 3), " -5");
  EXPECT_EQ(IntText(1234567, 3), "1234567");
  int32_t total = 1;
  AddFieldValue(total, "12  ");
  EXPECT_EQ(total, 13);
  AddFieldValue(total, "1 2");
  AddFieldValue(total, "");
  AddFieldValue(total, "x");
  EXPECT_EQ(total, 13);
  AddFieldValue(total, "  -3");
  EXPECT_EQ(total, 10);
}

TEST(EmitLine, PagesEvery23LinesAndClearsWithoutWaitUnderNoPause) {
  for (bool no_pause : {false, true}) {
    platform::RecordingConsole con;
    veskor::Run run(con);
    run.opt.NoPause = no_pause;
    for (int i = 1; i <= 23; ++i) EmitLine(run, "line");
    EXPECT_EQ(con.KeyWaits(), 0);
    EXPECT_EQ(con.ScreenClears(), 0);
    EmitLine(run, "24th");
    EXPECT_EQ(con.ScreenClears(), 1);
    EXPECT_EQ(run.ScreenLines, 1);
    const std::string tail = no_pause ? "line\n24th\n" : "line\nPaused ... press any key to continue24th\n";
    EXPECT_EQ(con.Output().substr(con.Output().size() - tail.size()), tail);
    EXPECT_EQ(con.KeyWaits(), no_pause ? 0 : 1);
  }
}

TEST(EmitLine, EachSinkGetsWhatTheMarkupSays) {
  ScratchDir scratch;
  platform::RecordingConsole con;
  veskor::Run run(con);
  run.opt.NoPause = true;
  run.opt.PrinterOutput = true;
  ASSERT_TRUE(run.out.TextReport.Create("HUB.TXT"));
  Worksheet sheet(con);
  WorksheetCreate(sheet, "HUB.WK1");
  run.sheet = &sheet;
  Printer printer(con);
  setenv("VESKOR_PRINTER", "PRINTER.OUT", 1);
  setenv("VESKOR_PROLOGUE", "NOPROLOGUE.PDF", 1);
  PrinterSetup(printer);
  run.printer = &printer;
  PrintPageHeader(printer, "T", "S");
  const std::size_t header_bytes = ReadAll("PRINTER.OUT").size();

  EmitLine(run, "` ");                 // screen and text only, an empty worksheet row
  EmitLine(run, ".not in sheet");      // no worksheet row at all
  EmitLine(run, "%!small note");       // printed small, one label
  EmitLine(run, "~ 3=---");            // three repeat cells
  EmitLine(run, "12 3.5 N/A");         // words
  EXPECT_EQ(sheet.WorksheetRow, 4);
  PageEnd(printer);
  WorksheetClose(sheet);
  ASSERT_TRUE(run.out.TextReport.Close());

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
  veskor::Run run(con);
  run.opt.NoPause = true;
  run.rd.HubHostName = "NORTH";
  run.rd.PeriodStartDate = " 04-Jan-93";
  run.rd.PeriodStartTime = "08:00";
  run.rd.PeriodEndDate = "05/01/93";
  run.rd.PeriodEndTime = " 09:15";
  ASSERT_TRUE(run.out.TextReport.Create("NORTH.TXT"));
  ReportHeader(run, "CALL RECORD LOG", "~~~~ ~~~~~~ ~~~");
  ReportEndRule(run);
  ASSERT_TRUE(run.out.TextReport.Close());
  const std::string pad(29, ' ');
  EXPECT_EQ(ReadAll("NORTH.TXT"),
            pad + "MHS Host NORTH\r\n \r\n" + pad + "CALL RECORD LOG\r\n" + pad + "~~~~ ~~~~~~ ~~~\r\n \r\n \r\n" +
                "Report period from 01/01/90 to 31/12/99\r\n" +
                "Actual period from 04-Jan-93 at 08:00 to 05/01/93 at 09:15\r\n \r\n" + " \r\n" +
                std::string(79, '*') + "\r\n \r\n");
  EXPECT_EQ(run.rd.PeriodStartDate, "04-Jan-93");
  EXPECT_EQ(run.ScreenLines, 3);
}

}  // namespace
}  // namespace veskor
