/*
 * Checks a model of an 80 by 25 text screen: which cells hold what after writes, scrolls, line
 * inserts and clears, and where the cursor ends up. A table drives a fresh model through short
 * scripts, then compares chosen rows and the cursor; separate tests cover colours and the save
 * stack. GotoXY takes coordinates counted from the window's corner, while the checks use screen
 * coordinates, so expected positions must be converted. The last test drives the model through a
 * recording console and checks both the recorded bytes and the resulting cells.
 */
#include "platform/screen_model.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/recording_console.h"

namespace veskor::platform {
namespace {

// Cutting the trailing blanks makes an untouched or cleared row compare equal to "", but also
// means a table row cannot tell written spaces at its end from blank cells.
std::string Row(const ScreenModel& m, int row) {
  std::string bytes = m.RowBytes(row);
  size_t end = bytes.find_last_not_of(' ');
  return end == std::string::npos ? "" : bytes.substr(0, end + 1);
}

// Marks rows 1 and the last so a case can show they were left alone.
void Markers(ScreenModel& m) {
  // Must run before a case sets its window: row 25 counted from a smaller window's corner lies
  // outside it, and such a GotoXY is ignored.
  m.GotoXY(1, 1);
  m.Write("top");
  m.GotoXY(1, 25);
  m.Write("bottom");
}

struct Case {
  const char* name;
  std::function<void(ScreenModel&)> ops;
  // Rows left out of this list are not checked, so a case has to name each row it wants proved
  // unchanged.
  std::vector<std::pair<int, std::string>> rows;  // screen row, text without trailing blanks
  int cursor_column, cursor_row;                  // screen coordinates
};

TEST(ScreenModel, OperationsTable) {
  const std::vector<Case> cases = {
      {"write moves the cursor", [](ScreenModel& m) { m.Write("AB"); }, {{1, "AB"}}, 3, 1},
      {"new line goes to the window's left column",
       [](ScreenModel& m) {
         m.SetWindow(10, 3, 20, 6);
         m.Write("x");
         m.NewLine();
         m.Write("y");
       },
       {{3, "         x"}, {4, "         y"}},
       11,
       4},
      {"wraps at the window's right edge",
       [](ScreenModel& m) {
         m.SetWindow(5, 2, 8, 4);
         m.Write("ABCDEFG");
       },
       {{2, "    ABCD"}, {3, "    EFG"}},
       8,
       3},
      {"a character in the last column wraps at once",
       [](ScreenModel& m) {
         m.SetWindow(5, 2, 8, 4);
         m.Write("ABCD");
       },
       {{2, "    ABCD"}, {3, ""}},
       5,
       3},
      {"new line on the window's last line scrolls only the window",
       [](ScreenModel& m) {
         Markers(m);
         m.SetWindow(1, 2, 80, 3);
         // The window has two lines, so the line ends after "two" and "three" each scroll it:
         // "three" finishes on row 2 with row 3 blank, and "one" and "two" are gone.
         m.WriteLine("one");
         m.WriteLine("two");
         m.WriteLine("three");
       },
       {{1, "top"}, {2, "three"}, {3, ""}, {4, ""}, {25, "bottom"}},
       1,
       3},
      {"a full last screen line scrolls the screen",
       [](ScreenModel& m) {
         Markers(m);
         m.GotoXY(1, 24);
         m.Write("second last");
         m.GotoXY(1, 25);
         // The 80th character wraps, and on row 25 that scrolls the full screen: "top" is lost,
         // row 24 moves to 23 and the x's to 24.
         m.Write(std::string(80, 'x'));
       },
       {{1, ""}, {23, "second last"}, {24, std::string(80, 'x')}, {25, ""}},
       1,
       25},
      {"79 characters on the last line do not scroll",
       [](ScreenModel& m) {
         Markers(m);
         m.GotoXY(1, 25);
         m.Write(std::string(79, 'x'));
       },
       {{1, "top"}, {25, std::string(79, 'x')}},
       80,
       25},
      {"scrolling a narrow window leaves the columns beside it",
       [](ScreenModel& m) {
         m.GotoXY(1, 2);
         m.Write(std::string(30, '.'));
         m.GotoXY(1, 3);
         m.Write(std::string(30, ':'));
         // Scrolling moves columns 11 to 20 alone. The dots and colons there give way to the new
         // text and blanks, while those in columns 1 to 10 and 21 to 30 stay.
         m.SetWindow(11, 2, 20, 3);
         m.WriteLine("a");
         m.WriteLine("b");
         m.WriteLine("c");
       },
       {{2,
         ".........."
         "c"
         "         "
         ".........."},
        {3, "::::::::::          ::::::::::"}},
       11,
       3},
      {"insert line at the window's top pushes the rest down and drops the last",
       [](ScreenModel& m) {
         Markers(m);
         // Rows 2 to 4 are the window, so "c" on row 4 has nowhere to go when the line is
         // inserted; the empty row 5 shows that it did not spill out.
         m.SetWindow(1, 2, 80, 4);
         m.WriteLine("a");
         m.WriteLine("b");
         m.Write("c");
         m.GotoXY(1, 1);
         m.InsertLine();
       },
       {{1, "top"}, {2, ""}, {3, "a"}, {4, "b"}, {5, ""}, {25, "bottom"}},
       1,
       2},
      {"insert line in the middle row keeps the rows above",
       [](ScreenModel& m) {
         m.SetWindow(1, 2, 80, 4);
         m.WriteLine("a");
         m.WriteLine("b");
         m.Write("c");
         // Window row 2 is screen row 3. The insert leaves the cursor in column 3 rather than
         // returning it to the left edge.
         m.GotoXY(3, 2);
         m.InsertLine();
       },
       {{2, "a"}, {3, ""}, {4, "b"}},
       3,
       3},
      {"clear screen clears the window only and homes the cursor",
       [](ScreenModel& m) {
         for (int r = 1; r <= 5; ++r) {
           m.GotoXY(1, r);
           m.Write("0123456789");
         }
         m.SetWindow(3, 2, 6, 4);
         // Moves the cursor off the window's corner, so that its return to column 3, row 2 can
         // come only from the clear.
         m.GotoXY(2, 2);
         m.ClearScreen();
       },
       {{1, "0123456789"}, {2, "01    6789"}, {4, "01    6789"}, {5, "0123456789"}},
       3,
       2},
      {"goto is relative to the window",
       [](ScreenModel& m) {
         m.SetWindow(25, 5, 80, 23);
         // Column 25 + 2 - 1 = 26 and row 5 + 3 - 1 = 7; writing the X then moves the cursor to
         // column 27.
         m.GotoXY(2, 3);
         m.Write("X");
       },
       {{7, std::string(25, ' ') + "X"}},
       27,
       7},
      {"goto outside the window is ignored",
       [](ScreenModel& m) {
         m.SetWindow(25, 5, 80, 23);
         // This valid move lands on screen column 27, row 6. The window is 56 columns by 19 rows,
         // so 57, 20 and 0 below each lie one step outside and must leave the cursor there.
         m.GotoXY(3, 2);
         m.GotoXY(57, 1);
         m.GotoXY(1, 20);
         m.GotoXY(0, 1);
       },
       {},
       27,
       6},
      {"a window that is empty or leaves the screen is ignored",
       [](ScreenModel& m) {
         // Stays in force through the four refused calls. The two lines written afterwards prove
         // it: "b" scrolls up to row 2, which happens only if the window still ends at row 3.
         m.SetWindow(1, 2, 80, 3);
         m.SetWindow(5, 5, 4, 6);
         m.SetWindow(0, 1, 10, 10);
         m.SetWindow(1, 1, 81, 25);
         m.SetWindow(1, 1, 80, 26);
         m.WriteLine("a");
         m.WriteLine("b");
       },
       {{2, "b"}, {3, ""}},
       1,
       3},
      {"control bytes are cells like any other",
       [](ScreenModel& m) { m.Write("\x1b[2J\r\n\a"); },
       {{1, "\x1b[2J\r\n\a"}},
       8,
       1},
      {"restore brings back cells, window and cursor",
       [](ScreenModel& m) {
         m.SetWindow(1, 2, 80, 3);
         m.Write("kept");
         m.SaveScreen();
         m.SetWindow(10, 10, 30, 12);
         m.ClearScreen();
         m.Write("popup");
         m.RestoreScreen();
         // Lands straight after "kept", at column 5 of row 2, because the restore also brought
         // back the cursor.
         m.Write("!");
       },
       {{2, "kept!"}, {10, ""}},
       6,
       2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScreenModel m;
    c.ops(m);
    for (const auto& [row, text] : c.rows) EXPECT_EQ(Row(m, row), text) << "row " << row;
    EXPECT_EQ(m.CursorColumn(), c.cursor_column);
    EXPECT_EQ(m.CursorRow(), c.cursor_row);
  }
}

TEST(ScreenModel, AttributesOfWrittenClearedScrolledAndInsertedCells) {
  ScreenModel m;
  // The background is the high hex digit and the foreground the low one: black on cyan is 0x30,
  // yellow on blue 0x1E, white on red 0x4F.
  m.SetTextAttr(MakeAttr(kBlack, kCyan));
  m.Write("F");
  m.SetWindow(1, 2, 80, 3);
  m.SetTextAttr(MakeAttr(kYellow, kBlue));
  m.ClearScreen();
  EXPECT_EQ(m.At(1, 1), (ScreenCell{'F', 0x30}));
  EXPECT_EQ(m.At(80, 3), (ScreenCell{' ', 0x1E}));
  EXPECT_EQ(m.At(1, 4), (ScreenCell{' ', 0x07}));  // outside the window
  m.SetTextAttr(MakeAttr(kWhite, kRed));
  m.InsertLine();
  EXPECT_EQ(m.At(40, 2).attr, 0x4F);
  m.GotoXY(1, 2);
  m.NewLine();  // scrolls: the new last line gets the current attribute
  EXPECT_EQ(m.At(40, 3).attr, 0x4F);
  // Scrolled cells keep their own attribute: the insert pushed this 0x1E line down to row 3, and
  // the scroll brought it back up over the 0x4F line.
  EXPECT_EQ(m.At(40, 2).attr, 0x1E);
}

TEST(ScreenModel, SaveRestoreNestsAndKeepsAttribute) {
  ScreenModel m;
  m.SetTextAttr(0x1E);
  m.SaveScreen();
  m.SetTextAttr(0x30);
  m.SetWindow(5, 5, 10, 10);
  m.SaveScreen();
  m.SetTextAttr(0x4F);
  // Takes back the latest save, so 0x4F is dropped and the inner 0x30 and its window return before
  // the outer state does.
  m.RestoreScreen();
  EXPECT_EQ(m.TextAttr(), 0x30);
  EXPECT_EQ(m.Window(), (ScreenWindow{5, 5, 10, 10}));
  m.RestoreScreen();
  EXPECT_EQ(m.TextAttr(), 0x1E);
  EXPECT_EQ(m.Window(), (ScreenWindow{1, 1, 80, 25}));
  m.RestoreScreen();  // nothing saved: no change
  EXPECT_EQ(m.TextAttr(), 0x1E);
}

TEST(RecordingConsole, RecordsPlainOutputAndFeedsTheModel) {
  ScreenModel m;
  RecordingConsole con(&m);
  con.SetTextColours(kYellow, kBlue);
  con.SetWindow(1, 2, 80, 3);
  con.ClearScreen();
  con.GotoXY(3, 2);
  con.Write("\xC4\x1b");
  con.Bell();
  con.NewLine();
  con.WaitKey();
  con.WaitKey();
  // Only written text, the bell and the line end leave bytes here; colour, window, clear and
  // cursor calls add none, and key waits are just counted.
  EXPECT_EQ(con.Output(), "\xC4\x1b\a\n");
  EXPECT_EQ(con.KeyWaits(), 2);
  EXPECT_EQ(con.TextAttr(), 0x1E);
  // Written on row 3, the window's last line; the new line then scrolled it up.
  EXPECT_EQ(m.At(3, 2), (ScreenCell{0xC4, 0x1E}));
  EXPECT_EQ(m.At(3, 3), (ScreenCell{' ', 0x1E}));
  EXPECT_EQ(m.CursorRow(), 3);
  con.SaveScreen();
  con.SetTextAttr(0x07);
  con.RestoreScreen();
  EXPECT_EQ(con.TextAttr(), 0x1E);
}

}  // namespace
}  // namespace veskor::platform
