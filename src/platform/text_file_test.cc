#include "platform/text_file.h"

#include "base/run_end.h"
#include "platform/file_size_limit.h"
#include "platform/interrupts.h"
#include "platform/scratch_dir.h"

#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

namespace veskor::platform {
namespace {

std::string TempName() {
  char tmpl[] = "/tmp/veskor-text-XXXXXX";
  int fd = mkstemp(tmpl);
  close(fd);
  return tmpl;
}

void WriteFile(const std::string& name, const std::string& bytes) { std::ofstream(name, std::ios::binary) << bytes; }

// `bytes` compressed with gzip into `name`, in members of at most `member` bytes
// each (a file may hold several, one after the other).
void WriteGzip(const std::string& name, const std::string& bytes, std::size_t member = std::string::npos) {
  unlink(name.c_str());
  std::size_t at = 0;
  do {
    gzFile gz = gzopen(name.c_str(), "ab");
    ASSERT_NE(gz, nullptr);
    const std::size_t size = std::min(member, bytes.size() - at);
    if (size > 0) {
      ASSERT_EQ(gzwrite(gz, bytes.data() + at, static_cast<unsigned>(size)), static_cast<int>(size));
    }
    ASSERT_EQ(gzclose(gz), Z_OK);
    at += size;
  } while (at < bytes.size());
}

// The file as the readers get it, from the plain file and from a gzip of it.
std::vector<std::string> ReadAllLines(const std::string& name);
void ExpectSameFromGzip(const std::string& bytes, const std::vector<std::string>& lines) {
  for (const char* suffix : {".gz", ".GZ"}) {
    const std::string name = TempName() + suffix;
    WriteGzip(name, bytes, 1000);
    EXPECT_EQ(ReadAllLines(name), lines) << name;
    unlink(name.c_str());
  }
}

// Reads as the readers do: a line, then the end test; the lines taken as views
// (kept before the end test, which may refill the buffer they lie in) must be the
// same as the lines copied.
std::vector<std::string> ReadAllLines(const std::string& name) {
  TextReader reader, viewing;
  EXPECT_TRUE(reader.Open(name));
  EXPECT_TRUE(viewing.Open(name));
  std::vector<std::string> lines, viewed;
  do {
    std::string line;
    EXPECT_TRUE(reader.ReadLine(line));
    lines.push_back(line);
  } while (!reader.AtEnd());
  do {
    std::string_view line;
    EXPECT_TRUE(viewing.ReadLineView(line));
    viewed.emplace_back(line);
  } while (!viewing.AtEnd());
  EXPECT_EQ(viewed, lines) << name;
  return lines;
}

TEST(TextReader, DosInputRules) {
  struct Case {
    std::string bytes;
    std::vector<std::string> lines;
  } cases[] = {
      {"a\nb\n", {"a", "b"}},
      {"a\r\nb\r\n", {"a", "b"}},
      {"a\r\nb", {"a", "b"}},
      {"a\r\n\x1a junk\r\n", {"a"}},
      {"a\r\nb\x1a", {"a", "b"}},
      {"", {""}},  // an empty file still gives one empty line
      {"\x1a", {""}},
      {"x\r\n\r\ny\r\n", {"x", "", "y"}},
      {std::string(300, 'z') + "\r\nnext\r\n", {std::string(255, 'z'), "next"}},
      {std::string(255, 'q') + "\r\n", {std::string(255, 'q')}},
      // Around the cut, with and without a CR: the CR before the LF never counts.
      {std::string(254, 'q') + "\r\n" + std::string(256, 'r') + "\n", {std::string(254, 'q'), std::string(255, 'r')}},
      {std::string(256, 's') + "\r\n" + std::string(257, 't') + "\n", {std::string(255, 's'), std::string(255, 't')}},
      // A CR that ends no line, and every other control byte, shows as "?"; bytes of
      // 80h and above stay as they are.
      {"x\r\r\n\r\n", {"x?", ""}},
      {"in\x01side\x1b[2J\r\n", {"in?side?[2J"}},
      {std::string("\x00\t\x7f\x80\xff\xb2", 6) + "\n", {std::string("???\x80\xff\xb2", 6)}},
      {std::string(300, '\x1b') + "\n", {std::string(255, '?')}},
  };
  for (const Case& c : cases) {
    std::string name = TempName();
    WriteFile(name, c.bytes);
    EXPECT_EQ(ReadAllLines(name), c.lines);
    unlink(name.c_str());
    ExpectSameFromGzip(c.bytes, c.lines);
  }
}

TEST(TextReader, LongLinesAcrossBufferBoundaries) {
  std::string name = TempName();
  std::string bytes;
  for (int i = 0; i < 20000; ++i) bytes += std::string(static_cast<std::size_t>(i % 400), 'a' + i % 26) + "\r\n";
  WriteFile(name, bytes);
  auto lines = ReadAllLines(name);
  ASSERT_EQ(lines.size(), 20000u);
  for (int i = 0; i < 20000; ++i) {
    std::size_t want = static_cast<std::size_t>(i % 400);
    if (want > 255) want = 255;
    ASSERT_EQ(lines[static_cast<std::size_t>(i)], std::string(want, 'a' + i % 26)) << i;
  }
  unlink(name.c_str());
  ExpectSameFromGzip(bytes, lines);
  // Every byte value, in lines of every length: the same lines either way.
  std::string any;
  uint32_t seed = 7;
  for (int i = 0; i < 300000; ++i) {
    seed = seed * 1103515245 + 12345;
    any += static_cast<char>(seed >> 24);
  }
  any.erase(std::remove(any.begin(), any.end(), '\x1a'), any.end());
  any += "\x1a after the end";
  WriteFile(name, any);
  lines = ReadAllLines(name);
  unlink(name.c_str());
  EXPECT_GT(lines.size(), 1000u);
  ExpectSameFromGzip(any, lines);
}

TEST(TextReader, ADamagedGzipEndsTheRun) {
  std::string bytes;
  for (int i = 0; i < 5000; ++i) bytes += "line " + std::to_string(i) + "\r\n";
  const std::string good = TempName() + ".gz";
  WriteGzip(good, bytes);
  std::string packed;
  {
    std::ifstream in(good, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    packed = all.str();
  }
  unlink(good.c_str());
  std::string flipped = packed;
  flipped[flipped.size() / 2] = static_cast<char>(flipped[flipped.size() / 2] ^ 0xFF);
  std::string bad_check = packed;
  bad_check[bad_check.size() - 6] = static_cast<char>(bad_check[bad_check.size() - 6] ^ 0x01);  // the CRC
  struct Case {
    const char* label;
    std::string data;
    const char* damage;
  } cases[] = {
      {"cut short", packed.substr(0, packed.size() / 2), "unexpected end of data"},
      {"no trailer", packed.substr(0, packed.size() - 8), "unexpected end of data"},
      {"its check is wrong", bad_check, "incorrect data check"},
      {"its data is wrong", flipped, nullptr},  // zlib says what it found
      {"no gzip data", bytes, "no gzip data"},
      {"empty", "", "no gzip data"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string name = TempName() + ".gz";
    WriteFile(name, c.data);
    TextReader reader;
    ASSERT_TRUE(reader.Open(name));
    try {
      std::string line;
      do {
        ASSERT_TRUE(reader.ReadLine(line));
      } while (!reader.AtEnd());
      ADD_FAILURE() << "read to its end";
    } catch (const RunEnd& end) {
      EXPECT_EQ(end.exit_code, kExitEarlyEnd);
      ASSERT_EQ(end.lines.size(), 1u);
      const std::string start = "ERROR: compressed file " + name + " is damaged (";
      EXPECT_EQ(end.lines[0].substr(0, start.size()), start);
      if (c.damage) {
        EXPECT_EQ(end.lines[0], start + c.damage + ") ... aborting.");
      }
    }
    unlink(name.c_str());
  }
}

// Counts the flushes; everything else is dropped.
class FlushCounter : public Console {
 public:
  void Write(std::string_view) override {}
  void NewLine() override {}
  void ClearScreen() override {}
  void SetWindow(int, int, int, int) override {}
  void GotoXY(int, int) override {}
  void InsertLine() override {}
  int TextAttr() const override { return 7; }
  void SetTextAttr(int) override {}
  void Bell() override {}
  void WaitKey() override {}
  void Flush() override { ++flushes; }
  int flushes = 0;
};

TEST(TextReader, APipeIsReadWithoutWaitingForMoreThanIsThere) {
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  TextReader reader;
  ASSERT_TRUE(reader.Open("/dev/fd/" + std::to_string(ends[0])));
  close(ends[0]);
  FlushCounter console;
  reader.FlushBeforeWaiting(console);
  ASSERT_EQ(write(ends[1], "one\r\ntwo\r\n", 10), 10);
  std::string line;
  ASSERT_TRUE(reader.ReadLine(line));
  EXPECT_EQ(line, "one");
  EXPECT_EQ(console.flushes, 0);  // the bytes were there: no wait
  EXPECT_FALSE(reader.EndedSoFar());
  ASSERT_TRUE(reader.ReadLine(line));
  EXPECT_EQ(line, "two");
  // Nothing more yet and the writer still there: not known to be the end, and no wait.
  EXPECT_FALSE(reader.EndedSoFar());
  EXPECT_EQ(console.flushes, 0);
  // The next line comes later: the console is flushed before the read waits for it.
  std::thread writer([&] {
    usleep(100 * 1000);
    EXPECT_EQ(write(ends[1], "three\n", 6), 6);
    close(ends[1]);
  });
  ASSERT_TRUE(reader.ReadLine(line));
  EXPECT_EQ(line, "three");
  EXPECT_EQ(console.flushes, 1);
  writer.join();
  // The writer has closed the pipe: that is the end, known without waiting.
  EXPECT_TRUE(reader.EndedSoFar());
  EXPECT_TRUE(reader.AtEnd());
}

// A signal that comes as the run opens a named pipe, before anyone writes to it:
// the open does not wait for a writer (where the signal would be lost and the run
// hang), and the wait for the pipe's bytes ends the run. The alarm ends the test
// program if something waits all the same.
TEST(TextReader, ASignalAsAPipeIsOpenedEndsTheRun) {
  const std::string pipe_name = TempName() + ".pipe";
  ASSERT_EQ(mkfifo(pipe_name.c_str(), 0600), 0);
  CatchInterrupts();
  std::signal(SIGALRM, SIG_DFL);
  alarm(10);
  TextReader reader;
  ASSERT_TRUE(reader.Open(pipe_name));
  raise(SIGINT);  // noted only: no call was waiting for it to interrupt
  int code = 0;
  try {
    reader.AtEnd();
  } catch (const RunEnd& end) {
    code = end.exit_code;
  }
  alarm(0);
  ClearInterrupt();
  std::signal(SIGINT, SIG_DFL);
  EXPECT_EQ(code, 128 + SIGINT);
  unlink(pipe_name.c_str());
}

TEST(TextReader, OnAFileEndedSoFarIsAtEnd) {
  std::string name = TempName();
  WriteFile(name, "a\r\nb\r\n");
  TextReader reader;
  ASSERT_TRUE(reader.Open(name));
  FlushCounter console;
  reader.FlushBeforeWaiting(console);
  std::string line;
  ASSERT_TRUE(reader.ReadLine(line));
  EXPECT_FALSE(reader.EndedSoFar());
  ASSERT_TRUE(reader.ReadLine(line));
  EXPECT_TRUE(reader.EndedSoFar());
  EXPECT_EQ(console.flushes, 0);  // a file never waits
  unlink(name.c_str());
}

TEST(TextReader, ControlBytesAtBufferSeamsAreReplaced) {
  // Lines of 40 bytes over several read buffers of 64 KiB, with control bytes put
  // before, on and after the buffer seams: a bare CR as the last byte of a buffer
  // (the LF is not next), a bare CR and an escape well inside otherwise clean
  // buffers, and a CR before the LF across the seam (a line end).
  constexpr std::size_t kSeam = 1 << 16;
  std::string bytes;
  while (bytes.size() < 4 * kSeam) bytes += std::string(38, 'x') + "\r\n";
  bytes[kSeam - 1] = '\r';  // bare: followed by 'x'
  bytes[kSeam] = 'x';
  bytes[kSeam + 500] = '\r';  // bare, inside a buffer
  bytes[2 * kSeam + 1000] = '\x1b';
  bytes[3 * kSeam + 5] = '\x7f';
  // A CR that ends the buffer before the LF that opens the next one.
  std::size_t end = 3 * kSeam - 1;
  bytes[end] = '\r';
  bytes[end + 1] = '\n';
  std::vector<std::string> expected;
  std::string line;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == '\n') {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      for (char& c : line)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
      expected.push_back(line.substr(0, 255));
      line.clear();
    } else {
      line += bytes[i];
    }
  }
  std::string name = TempName();
  WriteFile(name, bytes);
  auto lines = ReadAllLines(name);
  EXPECT_EQ(lines, expected);
  std::size_t questioned = 0;
  for (const std::string& l : lines) questioned += static_cast<std::size_t>(std::count(l.begin(), l.end(), '?'));
  EXPECT_EQ(questioned, 4u);  // the two bare CRs, the escape and the DEL
  unlink(name.c_str());
}

// A file whose read fails (this process's memory file at its start, where nothing is
// mapped): no end, a failed line with the error, every time the reader asks again.
TEST(TextReader, AFailedReadIsReportedEachTimeTheCallerReadsOn) {
  TextReader reader;
  ASSERT_TRUE(reader.Open("/proc/self/mem"));
  EXPECT_FALSE(reader.AtEnd());
  EXPECT_EQ(reader.error(), EIO);
  std::string line = "old";
  errno = 0;
  EXPECT_FALSE(reader.ReadLine(line));
  EXPECT_EQ(errno, EIO);
  EXPECT_EQ(reader.error(), EIO);
  EXPECT_FALSE(reader.AtEnd());
  EXPECT_FALSE(reader.ReadLine(line));
  std::string_view view;
  errno = 0;
  EXPECT_FALSE(reader.ReadLineView(view));
  EXPECT_EQ(errno, EIO);
}

TEST(TextWriter, CrLfCreateAndAppend) {
  ScratchDir scratch("veskor-text");
  const std::string name = "REPORT.TXT";
  {
    TextWriter w;
    ASSERT_TRUE(w.Create(name));
    ASSERT_TRUE(w.WriteLine("one\xC4"));
    ASSERT_TRUE(w.Write("two"));
    ASSERT_TRUE(w.Close());
  }
  {
    TextWriter w;
    ASSERT_TRUE(w.Append(name));
    ASSERT_TRUE(w.WriteLine("!"));
    ASSERT_TRUE(w.Close());
  }
  std::ifstream in(name, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  EXPECT_EQ(ss.str(), "one\xC4\r\ntwo!\r\n");
  TextWriter w;
  ASSERT_TRUE(w.Create(name));
  ASSERT_TRUE(w.Close());
  EXPECT_EQ(ReadAllLines(name), std::vector<std::string>{""});
  unlink(name.c_str());
}

TEST(TextWriter, AFailedWriteIsReported) {
  ScratchDir scratch("veskor-text");
  TextWriter w;
  ASSERT_TRUE(w.Create("FULL.TXT"));
  FileSizeLimit limit(1000);
  std::string big(100000, 'x');
  bool ok = w.Write(big);
  if (ok) ok = w.Close();
  EXPECT_FALSE(ok);
  EXPECT_EQ(errno, EFBIG);
}

TEST(TextWriter, WritesOnlyRegularFilesOfTheWorkArea) {
  ScratchDir scratch("veskor-text");
  WriteWholeFile("target", "kept");
  ASSERT_EQ(symlink("target", "LINK.TXT"), 0);
  ASSERT_EQ(mkdir("DIR.TXT", 0700), 0);
  ASSERT_EQ(mkfifo("FIFO.TXT", 0600), 0);
  const struct {
    const char* name;
    int error;
  } cases[] = {{"LINK.TXT", ELOOP}, {"DIR.TXT", EISDIR}, {"FIFO.TXT", ENXIO}, {"/tmp/ELSEWHERE.TXT", EINVAL}};
  for (const auto& c : cases) {
    for (bool append : {false, true}) {
      TextWriter w;
      errno = 0;
      EXPECT_FALSE(append ? w.Append(c.name) : w.Create(c.name)) << c.name;
      EXPECT_EQ(errno, c.error) << c.name;
    }
  }
  EXPECT_EQ(ReadWholeFile("target"), "kept");  // not written through the link
}

}  // namespace
}  // namespace veskor::platform
