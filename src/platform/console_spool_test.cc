#include "platform/console_spool.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "base/run_end.h"
#include "platform/file_size_limit.h"
#include "platform/interrupts.h"
#include "platform/quiet_console.h"
#include "platform/recording_console.h"
#include "platform/scratch_dir.h"
#include "platform/screen_model.h"

namespace veskor::platform {
namespace {

// Every kind of call, with a text of its own on each round: what a phase does.
void Draw(Console& con, int round) {
  con.SetWindow(1, 5, 80, 23);
  con.ClearScreen();
  con.GotoXY(3, 2);
  con.InsertLine();
  con.SetTextColours(kYellow, kBlue);
  con.WriteLine("Working on HOST" + std::to_string(round % 7));
  con.WriteLine("Working on HOST" + std::to_string(round % 7));  // the same text again
  con.Write(std::string("\x01\xC4\xCD", 3));                     // glyphs, not printable ASCII
  con.NewLine();
  Console& problem = con.Problem(round % 2 ? "kind odd" : "kind even");
  problem.Bell();
  problem.Write("ERROR: incorrect line");
  con.Write("between");  // the run's console, between two calls to the problem's
  problem.NewLine();
  problem.Write("ERROR: incorrect line");  // the same text again, on the problem's side
  con.SaveScreen();
  con.SetTextColours(kWhite, kRed);
  con.RestoreScreen();
  con.WaitKey();
  con.Flush();
}

struct Seen {
  ScreenModel screen;
  RecordingConsole console{&screen};
};

void ExpectSame(const Seen& direct, const Seen& replayed) {
  EXPECT_EQ(replayed.console.Output(), direct.console.Output());
  EXPECT_EQ(replayed.console.KeyWaits(), direct.console.KeyWaits());
  EXPECT_EQ(replayed.console.ScreenClears(), direct.console.ScreenClears());
  EXPECT_EQ(replayed.console.TextAttr(), direct.console.TextAttr());
  for (int row = 1; row <= kScreenRows; ++row) EXPECT_EQ(replayed.screen.RowBytes(row), direct.screen.RowBytes(row));
  EXPECT_EQ(replayed.screen.Window(), direct.screen.Window());
  EXPECT_EQ(replayed.screen.CursorColumn(), direct.screen.CursorColumn());
  EXPECT_EQ(replayed.screen.CursorRow(), direct.screen.CursorRow());
}

TEST(ConsoleSpool, ReplayDoesWhatTheCallsWouldHaveDone) {
  // Few rounds stay in memory; many go through the scratch file, in several parts.
  for (const int rounds : {1, 3, 40000}) {
    SCOPED_TRACE(rounds);
    ScratchDir dir;
    Seen direct, replayed;
    ConsoleSpool spool(direct.console.TextAttr());
    for (int i = 0; i < rounds; ++i) {
      Draw(direct.console, i);
      Draw(spool, i);
      EXPECT_EQ(spool.TextAttr(), direct.console.TextAttr());  // what a report would save
    }
    ASSERT_TRUE(spool.Replay(replayed.console));
    EXPECT_EQ(spool.error(), 0);
    ExpectSame(direct, replayed);
  }
}

// What a plain console writes into a file for `calls` made on it.
template <typename Calls>
std::string PlainOutput(const Calls& calls) {
  ScratchDir dir;
  const std::string name = dir.path() + "/out";
  const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  EXPECT_GE(fd, 0);
  {
    const std::unique_ptr<Console> console = OpenPlainConsole(fd);
    EXPECT_TRUE(console->WritesPlainBytes());
    calls(*console);
  }
  ::close(fd);
  std::ifstream in(name, std::ios::binary);
  std::stringstream all;
  all << in.rdbuf();
  return all.str();
}

TEST(ConsoleSpool, PlainBytesMadeAheadAreWhatThePlainConsoleWrites) {
  // With a line open or not when the replay starts, and the spool's first call a
  // screen operation (which then ends that line), a text, or a bell before the
  // screen operation; few rounds and many.
  enum First { kScreen, kText, kBell };
  for (const bool open_before : {false, true}) {
    for (const First first : {kScreen, kText, kBell}) {
      for (const int rounds : {1, 3, 40000}) {
        SCOPED_TRACE(std::to_string(open_before) + std::to_string(first) + " " + std::to_string(rounds));
        auto before = [&](Console& con) {
          con.WriteLine("the log's last line");
          if (open_before) con.Write("left open");
        };
        auto work = [&](Console& con) {
          if (first == kText) con.Write("lead");
          if (first == kBell) con.Bell();
          for (int i = 0; i < rounds; ++i) Draw(con, i);
          con.Bell();
          con.Write("last, left open");
        };
        auto after = [](Console& con) {
          con.GotoXY(1, 1);
          con.WriteLine("after");
        };
        const std::string direct = PlainOutput([&](Console& con) {
          before(con);
          work(con);
          after(con);
        });
        int attr_after = -1;
        const std::string replayed = PlainOutput([&](Console& con) {
          before(con);
          ScratchDir dir;
          ConsoleSpool spool(con.TextAttr(), con.WritesPlainBytes());
          work(spool);
          attr_after = spool.TextAttr();
          ASSERT_TRUE(spool.Replay(con));
          EXPECT_EQ(spool.error(), 0);
          EXPECT_EQ(con.TextAttr(), attr_after);
          after(con);
        });
        EXPECT_EQ(replayed.size(), direct.size());
        EXPECT_TRUE(replayed == direct);  // not printed: megabytes
      }
    }
  }
}

TEST(ConsoleSpool, ProblemsReachTheConsoleThatCountsThem) {
  Seen direct_inner, replayed_inner;
  QuietConsole direct(direct_inner.console), replayed(replayed_inner.console);
  direct.Hush();
  replayed.Hush();
  ConsoleSpool spool(direct.TextAttr());
  for (int i = 0; i < 5; ++i) {
    Draw(direct, i);
    Draw(spool, i);
  }
  ASSERT_TRUE(spool.Replay(replayed));
  ASSERT_EQ(replayed.Counts().size(), direct.Counts().size());
  for (std::size_t k = 0; k < direct.Counts().size(); ++k) {
    EXPECT_EQ(replayed.Counts()[k].kind, direct.Counts()[k].kind);
    EXPECT_EQ(replayed.Counts()[k].count, direct.Counts()[k].count);
  }
  EXPECT_EQ(direct.Counts().size(), 2u);
  ExpectSame(direct_inner, replayed_inner);
}

TEST(ConsoleSpool, AFailureNotedIsNotedWhenItsPlaceIsReplayed) {
  ClearInterrupt();
  RecordingConsole console;
  ConsoleSpool spool(console.TextAttr());
  spool.WriteLine("before");
  spool.NoteFailure(28, "ERROR: disk full");
  spool.WriteLine("after");
  StopIfInterrupted();  // nothing noted yet: keeping it is not noting it
  ASSERT_TRUE(spool.Replay(console));
  EXPECT_EQ(console.Output(), "before\nafter\n");
  try {
    StopIfInterrupted();
    FAIL() << "the failure was not noted";
  } catch (const RunEnd& end) {
    EXPECT_EQ(end.exit_code, 28);
    ASSERT_EQ(end.lines.size(), 1u);
    EXPECT_EQ(end.lines[0], "ERROR: disk full");
  }
  ClearInterrupt();
}

TEST(ConsoleSpool, AScratchFileThatCannotBeWrittenIsReported) {
  ScratchDir dir;
  const char* tmpdir = std::getenv("TMPDIR");
  const std::string saved = tmpdir ? tmpdir : "";
  setenv("TMPDIR", dir.path().c_str(), 1);
  {
    FileSizeLimit limit(1000);
    ConsoleSpool spool(0x07);
    const std::string line(100, 'x');
    for (int i = 0; i < 10000; ++i) spool.WriteLine(line + std::to_string(i));  // about 1 MB
    EXPECT_EQ(spool.error(), EFBIG);
    RecordingConsole console;
    errno = 0;
    EXPECT_FALSE(spool.Replay(console));
    EXPECT_EQ(errno, EFBIG);
    EXPECT_EQ(console.Output(), "");  // nothing of a spool that lost calls
  }
  if (tmpdir)
    setenv("TMPDIR", saved.c_str(), 1);
  else
    unsetenv("TMPDIR");
}

}  // namespace
}  // namespace veskor::platform
