#include "platform/quiet_console.h"

#include <gtest/gtest.h>

#include "platform/recording_console.h"
#include "platform/screen_model.h"

namespace veskor::platform {
namespace {

// Every operation a phase uses, once.
void Draw(Console& con, const std::string& text) {
  con.SetWindow(1, 5, 80, 23);
  con.ClearScreen();
  con.GotoXY(1, 1);
  con.InsertLine();
  con.SetTextColours(kYellow, kBlue);
  con.Write(text);
  con.NewLine();
  con.Bell();
  con.SaveScreen();
  con.RestoreScreen();
  con.WaitKey();
}

TEST(QuietConsole, ShowsUntilHushedAndFromSpeakOnButNeverWaits) {
  ScreenModel screen;
  RecordingConsole inner(&screen);
  QuietConsole quiet(inner);
  Draw(quiet, "before");
  EXPECT_EQ(inner.Output(), "before\n\a");
  EXPECT_EQ(inner.KeyWaits(), 0);
  EXPECT_EQ(inner.ScreenClears(), 1);

  quiet.Hush();
  const int attr = inner.TextAttr();
  const std::string shown = screen.RowBytes(5);
  Draw(quiet, "hushed");
  EXPECT_EQ(inner.Output(), "before\n\a");
  EXPECT_EQ(inner.ScreenClears(), 1);
  EXPECT_EQ(inner.TextAttr(), attr);
  EXPECT_EQ(screen.RowBytes(5), shown);  // no window, cursor move or line reached it
  EXPECT_EQ(quiet.TextAttr(), attr);     // what the reports save and put back
  EXPECT_EQ(inner.KeyWaits(), 0);

  quiet.Speak();
  Draw(quiet, "after");
  EXPECT_EQ(inner.Output(), "before\n\aafter\n\a");
  EXPECT_EQ(inner.KeyWaits(), 0);
}

TEST(QuietConsole, CountsProblemsByKindAndShowsThemOnceAtSpeak) {
  RecordingConsole inner;
  QuietConsole quiet(inner);
  // Before Hush, hushed and after Speak alike: a problem is counted and not shown.
  Console& early = quiet.Problem("kind A");
  early.Bell();
  early.WriteLine("problem text");
  early.WaitKey();
  quiet.Hush();
  for (int i = 0; i < 3; ++i) quiet.Problem("kind B").WriteLine("b");
  quiet.Problem(std::string("kind A"));  // the same kind, another text object
  quiet.Problem("kind C").Bell();
  quiet.Problem("kind B");
  EXPECT_EQ(inner.Output(), "");
  EXPECT_EQ(inner.KeyWaits(), 0);
  ASSERT_EQ(quiet.Counts().size(), 3u);

  quiet.Speak();
  EXPECT_EQ(inner.Output(),
            "Problems met, each kind once with its count:\n"
            "  kind A: 2\n"
            "  kind B: 4\n"
            "  kind C: 1\n");
  // Shown once: a second Speak shows only what came after the first.
  inner.ClearOutput();
  quiet.Speak();
  EXPECT_EQ(inner.Output(), "");
  quiet.Problem("kind B");
  quiet.Speak();
  EXPECT_EQ(inner.Output(), "Problems met, each kind once with its count:\n  kind B: 1\n");
}

TEST(Console, AProblemIsShownLikeAnyText) {
  RecordingConsole con;
  Console& shown = con.Problem("kind");
  EXPECT_EQ(&shown, &con);
  shown.Bell();
  shown.WriteLine("text");
  shown.WaitKey();
  EXPECT_EQ(con.Output(), "\atext\n");
  EXPECT_EQ(con.KeyWaits(), 1);
}

}  // namespace
}  // namespace veskor::platform
