// Scratch files: where they are made and that they leave no name behind.
#include "platform/work_area.h"

#include <gtest/gtest.h>
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "platform/scratch_dir.h"

namespace veskor::platform {
namespace {

// The directory an open descriptor's file lies in, as the system names it.
std::string DirectoryOf(int fd) {
  char target[PATH_MAX];
  const ssize_t n = readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), target, sizeof target - 1);
  if (n <= 0) return "";
  return std::filesystem::path(std::string(target, size_t(n))).parent_path().string();
}

// A scratch file lies in TMPDIR when it names a directory, else in the current
// directory (the work area when one is active); it is written and read back, and no
// name is left in either place.
TEST(ScratchFile, InTmpdirElseBesideTheWorkFiles) {
  ScratchDir dir;
  std::filesystem::create_directory("tmp");
  const std::string here = std::filesystem::canonical(".").string();
  const char* old = getenv("TMPDIR");
  const std::string saved = old ? old : "";
  struct Case {
    const char* tmpdir;  // null: unset
    std::string where;
  } cases[] = {
      {"tmp", here + "/tmp"}, {nullptr, here}, {"", here}, {"missing", here},  // unusable: beside the work files
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tmpdir ? c.tmpdir : "(unset)");
    if (c.tmpdir)
      setenv("TMPDIR", c.tmpdir, 1);
    else
      unsetenv("TMPDIR");
    const int fd = OpenScratchFile();
    ASSERT_GE(fd, 0);
    EXPECT_EQ(DirectoryOf(fd), c.where);
    ASSERT_EQ(pwrite(fd, "sorted", 6, 100), 6);
    char back[6];
    ASSERT_EQ(pread(fd, back, 6, 100), 6);
    EXPECT_EQ(std::string(back, 6), "sorted");
    EXPECT_TRUE(std::filesystem::is_empty("tmp"));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator("."), {}), 1);  // only tmp/
    close(fd);
  }
  if (old)
    setenv("TMPDIR", saved.c_str(), 1);
  else
    unsetenv("TMPDIR");
}

}  // namespace
}  // namespace veskor::platform
