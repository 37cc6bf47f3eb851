// The existence test: what counts as an existing file, and that the test itself
// never waits, whatever kind of file the name names.
#include "platform/files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include "base/run_end.h"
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

// Each directory's entries, then what each name is found under.
TEST(FindInputFile, WhateverTheCaseExactFirstThenByteOrderThenCompressed) {
  struct Case {
    std::vector<std::string> entries;
    std::string wanted;
    std::string found;
  } cases[] = {
      {{"NORTH.C00", "north.c00"}, "NORTH.C00", "NORTH.C00"},
      {{"north.c00"}, "NORTH.C00", "north.c00"},
      {{"NORTH.C00"}, "north.c00", "NORTH.C00"},
      // The exact spelling first, though others come before it in byte order.
      {{"NORTH.C00", "North.c00", "north.C00"}, "north.C00", "north.C00"},
      {{"north.c00", "North.C00", "NORTH.c00"}, "NORTH.C00", "NORTH.c00"},
      {{"north.c00", "North.C00"}, "NORTH.C00", "North.C00"},
      // Only the name's own letters: the directory is taken as given, and nothing
      // but A to Z has a case (no digits, no bytes of 80h and above).
      {{"sub/north.c00"}, "sub/NORTH.C00", "sub/north.c00"},
      {{"sub/north.c00"}, "SUB/NORTH.C00", ""},
      {{"NORTH.C01"}, "NORTH.C00", ""},
      {{"\xc9T\xc9.C00"}, "\xe9T\xe9.C00", ""},
      {{"\xe9t\xe9.c00"}, "\xe9T\xe9.C00", "\xe9t\xe9.c00"},
      // Compressed only where the file itself is there in no case.
      {{"NORTH.C00.gz"}, "NORTH.C00", "NORTH.C00.gz"},
      {{"north.c00.GZ", "north.c00.gz"}, "NORTH.C00", "north.c00.GZ"},
      {{"NORTH.C00.gz", "north.c00"}, "NORTH.C00", "north.c00"},
      {{"NORTH.C00.gz", "NORTH.C00"}, "NORTH.C00", "NORTH.C00"},
      {{}, "NORTH.C00", ""},
      {{"x"}, "", ""},
      {{"sub/x"}, "sub/", "sub/"},  // something is there: the directory (RequireInputFile refuses it)
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    std::filesystem::create_directory("sub");
    for (const std::string& entry : c.entries) WriteWholeFile(entry, "x");
    errno = 1234;
    EXPECT_EQ(FindInputFile(c.wanted), c.found) << c.wanted;
    EXPECT_EQ(errno, 1234);
    // An absolute name gives the directory as it was given.
    if (!c.found.empty()) {
      EXPECT_EQ(FindInputFile(dir.path() + "/" + c.wanted), dir.path() + "/" + c.found);
    }
  }
}

TEST(RequireInputFile, GivesTheNameFoundAndAbortsWithTheNameLookedFor) {
  ScratchDir dir;
  WriteWholeFile("north.l00", "x");
  EXPECT_EQ(RequireInputFile("NORTH.L00", "NORTH.L00"), "north.l00");
  try {
    RequireInputFile("NORTH.C00", "NORTH.C00 (Call Records)");
    ADD_FAILURE() << "no run end";
  } catch (const RunEnd& end) {
    EXPECT_EQ(end.exit_code, kExitEarlyEnd);
    EXPECT_EQ(end.lines, std::vector<std::string>{"ERROR: file NORTH.C00 (Call Records) not found ... aborting."});
  }
  std::filesystem::create_directory("north.t00");
  try {
    RequireInputFile("NORTH.T00", "NORTH.T00");
    ADD_FAILURE() << "no run end";
  } catch (const RunEnd& end) {
    EXPECT_EQ(end.lines,
              std::vector<std::string>{"ERROR: file NORTH.T00 cannot be read (Is a directory) ... aborting."});
  }
}

}  // namespace
}  // namespace veskor::platform
