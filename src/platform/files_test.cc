// The existence test: what counts as an existing file, and that the test itself
// never waits, whatever kind of file the name names.
#include "platform/files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>

#include "platform/scratch_dir.h"

namespace veskor::platform {
namespace {

TEST(FileExists, NamesThatAreAndAreNotFiles) {
  ScratchDir dir;
  WriteWholeFile("CALL.DBF", "x");
  WriteWholeFile("EMPTY.TXT", "");
  std::filesystem::create_directory("SUB.C00");
  struct Case {
    const char* name;
    bool exists;
  } cases[] = {
      {"CALL.DBF", true},   {"EMPTY.TXT", true}, {"call.dbf", false},  // names are taken as given
      {"NONE.DBF", false},  {"", false},         {"SUB.C00", false},   // a directory is no file
      {"SUB.C00/X", false},
  };
  for (const Case& c : cases) EXPECT_EQ(FileExists(c.name), c.exists) << c.name;
  errno = 1234;
  FileExists("NONE.DBF");
  EXPECT_EQ(errno, 1234);  // the test reports nothing, not even through errno
}

// A named pipe without a writer exists; testing it must not wait for a writer
// (the alarm ends the test program if it does).
TEST(FileExists, NamedPipeWithoutWriterDoesNotWait) {
  ScratchDir dir;
  ASSERT_EQ(mkfifo("PIPE.C00", 0600), 0);
  std::signal(SIGALRM, SIG_DFL);
  alarm(5);
  bool exists = FileExists("PIPE.C00");
  alarm(0);
  EXPECT_TRUE(exists);
}

}  // namespace
}  // namespace veskor::platform
