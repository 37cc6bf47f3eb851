// The kit error window: what it shows, where, and that the screen comes back.
#include "worktables/kit_error_window.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <thread>
#include <vector>

#include "platform/recording_console.h"
#include "platform/screen_model.h"

namespace veskor::kit {
namespace {

TEST(KitErrorWindow, ShowsNumberTextAndDetailThenRestoresTheScreen) {
  platform::ScreenModel screen;
  platform::RecordingConsole console(&screen);
  console.SetTextAttr(0x1E);
  console.GotoXY(1, 12);
  console.Write("underneath");
  platform::ScreenModel before = screen;

  KitErrorWindow window(console);
  window.KitError(KitCode::FieldNotFound, "SESS_ERR");
  EXPECT_EQ(console.KeyWaits(), 1);
  const std::string& out = console.Output();
  EXPECT_NE(out.find("Table error 602"), std::string::npos);
  EXPECT_NE(out.find("Field not found"), std::string::npos);
  EXPECT_NE(out.find("SESS_ERR"), std::string::npos);
  // Plain mode gets whole lines, the frame's included.
  EXPECT_NE(out.find("\xC9\xCD"), std::string::npos);
  EXPECT_EQ(out.back(), '\n');
  // The screen, cursor, window and colour are as they were.
  for (int row = 1; row <= platform::kScreenRows; row++) EXPECT_EQ(screen.RowBytes(row), before.RowBytes(row)) << row;
  EXPECT_EQ(screen.CursorColumn(), before.CursorColumn());
  EXPECT_EQ(screen.CursorRow(), before.CursorRow());
  EXPECT_EQ(console.TextAttr(), 0x1E);
}

TEST(KitErrorWindow, AThreadWithAWindowOfItsOwnShowsItsFailuresThere) {
  platform::RecordingConsole run_console, thread_console;
  std::vector<std::string> run_notes, thread_notes;
  KitErrorWindow run_window(run_console,
                            [&](int code, const std::string&) { run_notes.push_back(std::to_string(code)); });
  KitErrorWindow thread_window(thread_console,
                               [&](int code, const std::string&) { thread_notes.push_back(std::to_string(code)); });
  std::thread([&] {
    const KitErrorWindow::OnThisThread own(thread_window);
    run_window.KitError(KitFailure::System(ENOSPC), "TRANS.DBF");  // the window its tables were given
  }).join();
  EXPECT_EQ(run_console.Output(), "");
  EXPECT_TRUE(run_notes.empty());
  EXPECT_NE(thread_console.Output().find("TRANS.DBF"), std::string::npos);
  EXPECT_EQ(thread_notes, std::vector<std::string>{"28"});
  // Other threads, this one among them, keep the window they report to.
  run_window.KitError(KitCode::FieldNotFound, "HOST");
  EXPECT_NE(run_console.Output().find("HOST"), std::string::npos);
  EXPECT_EQ(run_notes, std::vector<std::string>{"1"});
}

TEST(KitErrorWindow, FrameSitsInTheMiddleWhileShown) {
  // A console that looks at the screen while the key is awaited.
  struct Peek : platform::RecordingConsole {
    explicit Peek(platform::ScreenModel* m) : RecordingConsole(m), model(m) {}
    void WaitKey() override {
      for (int row = 1; row <= platform::kScreenRows; row++) shown.push_back(model->RowBytes(row));
    }
    platform::ScreenModel* model;
    std::vector<std::string> shown;
  };
  platform::ScreenModel screen;
  Peek console(&screen);
  KitErrorWindow window(console);
  window.KitError(KitCode::IndexFileNotFound, std::string("ROUTE.NDX\x1B[2J", 13));
  ASSERT_EQ(console.shown.size(), 25u);
  std::string top = console.shown[8], detail = console.shown[11], bottom = console.shown[14];
  EXPECT_EQ(top.find('\xC9'), 14u);
  EXPECT_EQ(top.rfind('\xBB'), 65u);
  EXPECT_NE(console.shown[9].find("Table error 2"), std::string::npos);
  EXPECT_NE(console.shown[10].find("File not found"), std::string::npos);
  EXPECT_NE(detail.find("ROUTE.NDX?[2J"), std::string::npos);  // no control bytes from a name
  EXPECT_EQ(bottom.find('\xC8'), 14u);
  EXPECT_EQ(console.shown[15].substr(14, 52), std::string(52, ' '));  // the row below stays untouched
}

// Every kit error keeps its number and its text; a system error shows the system's
// text, also where its number is that of a kit error.
TEST(KitErrorWindow, ExplainsKitErrorsAndSystemErrorsApart) {
  struct Case {
    KitFailure failure;
    int number;
    const char* want;
  } cases[] = {
      {KitCode::IndexFileNotFound, 2, "File not found"},
      {KitCode::RecordOrPageOutOfRange, 100, "Record or index page out of range"},
      {KitCode::NotATable, 157, "Not a dBASE III table"},
      {KitCode::KeyDoesNotConvert, 501, "Key value does not convert"},
      {KitCode::KeyFieldNotFound, 601, "Key field not found in table"},
      {KitCode::FieldNotFound, 602, "Field not found"},
      {KitCode::PutFieldNotFound, 604, "Field not found - nothing stored"},
      {KitCode::DatePutFieldNotFound, 625, "Date field not found - nothing stored"},
      {KitFailure::System(ENOSPC), 28, "No space left on device"},
      {KitFailure::System(ENOENT), 2, "No such file or directory"},
      {KitFailure::System(ENETDOWN), 100, "Network is down"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.failure.number(), c.number) << c.want;
    EXPECT_EQ(KitErrorText(c.failure), c.want) << c.number;
  }
}

TEST(KitErrorWindow, SystemErrorWithAKitErrorsNumberShowsTheSystemsText) {
  platform::ScreenModel screen;
  platform::RecordingConsole console(&screen);
  KitErrorWindow window(console);
  window.KitError(KitFailure::System(ENETDOWN), "SESSION.DBF");
  const std::string& out = console.Output();
  EXPECT_NE(out.find("Table error 100"), std::string::npos);
  EXPECT_NE(out.find("Network is down"), std::string::npos);
  EXPECT_EQ(out.find("out of range"), std::string::npos);
}

}  // namespace
}  // namespace veskor::kit
