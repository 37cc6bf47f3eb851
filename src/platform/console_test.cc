/*
 * Checks the conversion from code page 437 to UTF-8 and the plain console that relies on it. Most
 * console tests pass their calls to PlainOutput, which runs them on a temporary file and hands
 * back its exact bytes, so line ends and order count as much as text. The others open their own
 * descriptor: one looks into the file while the console is still alive, and two write to
 * /dev/full, where writes fail with ENOSPC, and expect a RunEnd. The tests own the descriptors and
 * close them after the console is gone.
 */
#include "platform/console.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/run_end.h"

namespace veskor::platform {
namespace {

TEST(Cp437ToUtf8, Glyphs) {
  struct {
    unsigned char byte;
    const char* want;
  } cases[] = {
      {0x00, " "}, {0x01, "☺"}, {0x07, "•"}, {0x0A, "◙"}, {0x0D, "♪"}, {0x1A, "→"}, {0x1B, "←"}, {0x1F, "▼"},
      {0x20, " "}, {'A', "A"},  {'~', "~"},  {0x7F, "⌂"}, {0x80, "Ç"}, {0x9E, "₧"}, {0xB2, "▓"}, {0xB3, "│"},
      {0xC3, "├"}, {0xC4, "─"}, {0xCD, "═"}, {0xDB, "█"}, {0xE1, "ß"}, {0xE6, "µ"}, {0xFE, "■"}, {0xFF, "\xC2\xA0"},
  };
  for (const auto& c : cases) EXPECT_EQ(Cp437ToUtf8(c.byte), c.want) << "byte " << int(c.byte);
}

TEST(Cp437ToUtf8, EveryByteIsOneVisibleCharacter) {
  // The counter is an int because an unsigned char would wrap from 255 to 0 and the loop would
  // never end.
  for (int b = 0; b < 256; ++b) {
    std::string_view s = Cp437ToUtf8(static_cast<unsigned char>(b));
    ASSERT_FALSE(s.empty()) << b;
    if (b >= 0x20 && b < 0x7F) {
      EXPECT_EQ(s, std::string(1, static_cast<char>(b)));
    } else {
      // Never a control byte: multi-byte UTF-8 or the blank for 00h.
      for (unsigned char c : s) EXPECT_TRUE(c >= 0x80 || (b == 0 && c == ' ')) << b;
    }
  }
}

// Runs fill on a plain console writing to a temporary file and returns the bytes.
template <typename Fill>
std::string PlainOutput(Fill fill) {
  // An array and not a pointer to a literal: mkstemp puts the real name in place of the X's.
  char name[] = "/tmp/console_test_XXXXXX";
  int fd = mkstemp(name);
  EXPECT_GE(fd, 0);
  {
    // The inner block destroys the console before the file is read, since text without a Flush may
    // reach the file only then.
    auto con = OpenPlainConsole(fd);
    fill(*con);
  }
  std::string bytes;
  char buf[65536];
  // The console wrote through this same descriptor, so the position has to go back to the start
  // before reading.
  lseek(fd, 0, SEEK_SET);
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) > 0) bytes.append(buf, static_cast<size_t>(n));
  close(fd);
  unlink(name);
  return bytes;
}

TEST(PlainConsole, WritesUtf8InOrderAndNothingForScreenOperations) {
  std::string out = PlainOutput([](Console& con) {
    con.SetTextColours(kYellow, kBlue);
    con.ClearScreen();
    con.SetWindow(1, 2, 80, 16);
    con.GotoXY(25, 1);
    con.Write("Parsing \xC4\xC3");
    con.InsertLine();
    con.NewLine();
    con.Bell();
    // Control bytes inside a text come out as glyphs: 1Bh as ←, 0Dh as ♪, 0Ah as ◙ and 07h as •.
    // The real \a in the result comes from the Bell call, the line ends from the calls that end a
    // line.
    con.WriteLine("A\x1b[2JB\r\n\x07");
    con.SaveScreen();
    con.RestoreScreen();
    con.Write("end");
  });
  // The insert ends the open "Parsing" line, the NewLine then gives an empty one.
  EXPECT_EQ(out, "Parsing ─├\n\n\aA←[2JB♪◙•\nend");
  EXPECT_EQ(out.find('\x1b'), std::string::npos);
}

// An open text gets one line end, however many screen calls follow. After the WriteLine no line is
// open, so ClearScreen and GotoXY add nothing before "Paused".
TEST(PlainConsole, TextLeftOpenIsEndedBeforeTheCursorMoves) {
  std::string out = PlainOutput([](Console& con) {
    con.Write("Reading call file - please be patient");
    con.SetWindow(22, 5, 80, 23);
    con.WriteLine("Call from : EAST on 04/01/93");
    con.ClearScreen();
    con.GotoXY(1, 1);
    con.Write("Paused");
    con.WaitKey();
    con.ClearScreen();
    con.Write("next");
  });
  EXPECT_EQ(out, "Reading call file - please be patient\nCall from : EAST on 04/01/93\nPaused\nnext");
}

TEST(PlainConsole, LargeOutputArrivesCompleteAndInOrder) {
  std::string want;
  for (int i = 0; i < 100000; ++i) want += "line " + std::to_string(i) + "\xC4\n";
  std::string out = PlainOutput([](Console& con) {
    for (int i = 0; i < 100000; ++i) con.WriteLine("line " + std::to_string(i) + "\xC4");
  });
  std::string want_utf8;
  // The table turns 0Ah into ◙ (E2 97 99), but in `want` that byte marks a line end, so it is put
  // back to a real one.
  for (unsigned char c : want) want_utf8.append(Cp437ToUtf8(c) == "\xE2\x97\x99" ? "\n" : Cp437ToUtf8(c));
  EXPECT_EQ(out.size(), want_utf8.size());
  // EXPECT_TRUE keeps two texts of over a megabyte out of a failure message.
  EXPECT_TRUE(out == want_utf8);
}

// Texts are scanned for bytes other than printable ASCII many bytes at a time: such a
// byte (each kind of them) at every place of a text, and texts of every length, come
// out converted exactly where they stand.
TEST(PlainConsole, EveryByteIsConvertedWhereverItStands) {
  const std::string plain = "The quick brown fox jumps over the lazy dog 0123456789";
  for (unsigned char odd : {0x00, 0x07, 0x1F, 0x7F, 0x80, 0xC4, 0xFF}) {
    // The end counts as a place too: 54 characters give 55 places for the odd byte.
    for (size_t at = 0; at <= plain.size(); at++) {
      std::string text = plain.substr(0, at) + static_cast<char>(odd) + plain.substr(at);
      std::string out = PlainOutput([&](Console& con) { con.Write(text); });
      std::string want = plain.substr(0, at) + std::string(Cp437ToUtf8(odd)) + plain.substr(at);
      ASSERT_EQ(out, want) << "byte " << int(odd) << " at " << at;
    }
  }
  for (size_t n = 0; n <= plain.size(); n++) {
    std::string text = plain.substr(0, n);
    EXPECT_EQ(PlainOutput([&](Console& con) { con.Write(text); }), text);
  }
}

TEST(PlainConsole, KeepsAttributeAndWaitKeyWritesOutFirst) {
  char name[] = "/tmp/console_test_XXXXXX";
  int fd = mkstemp(name);
  ASSERT_GE(fd, 0);
  auto con = OpenPlainConsole(fd);
  con->SetTextColours(kWhite, kBlue);
  // The foreground is in the low four bits and the background above them: 0Fh + (1 << 4) = 1Fh.
  EXPECT_EQ(con->TextAttr(), 0x1F);
  con->Write("prompt");
  // Standard input is kept aside and put back, as a terminal there would make WaitKey wait for a
  // key.
  int saved_stdin = dup(STDIN_FILENO);
  int null_fd = open("/dev/null", O_RDONLY);
  dup2(null_fd, STDIN_FILENO);
  con->WaitKey();  // stdin is not a terminal: returns at once
  dup2(saved_stdin, STDIN_FILENO);
  close(saved_stdin);
  close(null_fd);
  // No Flush was called and the console still lives, so the six bytes of "prompt" can only have
  // come out through WaitKey.
  EXPECT_EQ(lseek(fd, 0, SEEK_END), 6);
  con.reset();
  close(fd);
  unlink(name);
}

TEST(PlainConsole, WriteErrorEndsTheRunWithTheErrorNumber) {
  int fd = open("/dev/full", O_WRONLY);
  ASSERT_GE(fd, 0);
  auto con = OpenPlainConsole(fd);
  // Outside the try block: one short line has to stay in the buffer, and the error shows at the
  // Flush.
  con->WriteLine("x");
  try {
    con->Flush();
    ADD_FAILURE() << "no failure report";
  } catch (const RunEnd& end) {
    EXPECT_EQ(end.exit_code, ENOSPC);
    EXPECT_EQ(end.lines, std::vector<std::string>{IoFailureText(ENOSPC, "console")});
  }
  con->WriteLine("unwritten");
  con.reset();  // the destructor meets the same error and must not throw
  close(fd);
}

TEST(PlainConsole, BufferFullWriteErrorAlsoEndsTheRun) {
  int fd = open("/dev/full", O_WRONLY);
  ASSERT_GE(fd, 0);
  auto con = OpenPlainConsole(fd);
  // No Flush here: 14 bytes a line make 14 MB, so the buffer fills and WriteLine itself has to
  // throw.
  EXPECT_THROW(for (int i = 0; i < 1000000; ++i) con->WriteLine("progress line"), RunEnd);
  con.reset();
  close(fd);
}

}  // namespace
}  // namespace veskor::platform
