// Tests of the kit work in the current directory, as the program does: each test
// makes a fresh empty directory, works inside it and leaves it on destruction.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <string>

namespace veskor::kit {

class ScratchDir {
 public:
  ScratchDir() {
    char pattern[] = "/tmp/veskor-kit-XXXXXX";
    path_ = mkdtemp(pattern);
    old_ = std::filesystem::current_path();
    std::filesystem::current_path(path_);
  }
  ~ScratchDir() {
    std::filesystem::current_path(old_);
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  std::filesystem::path old_;
};

}  // namespace veskor::kit
