#include "platform/text_file.h"

#include "platform/file_size_limit.h"
#include "platform/scratch_dir.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <sstream>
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

// Reads as the readers do: a line, then the end test.
std::vector<std::string> ReadAllLines(const std::string& name) {
  TextReader reader;
  EXPECT_TRUE(reader.Open(name));
  std::vector<std::string> lines;
  do {
    std::string line;
    EXPECT_TRUE(reader.ReadLine(line));
    lines.push_back(line);
  } while (!reader.AtEnd());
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
