// Shared frame of the fuzz targets: each target turns the fuzzer's bytes into one
// input file of a small series and runs the whole program on it in a scratch
// directory, with standard input from /dev/null so that no key wait can block.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "platform/console.h"
#include "run/run_sequence.h"

namespace veskor::fuzz {

inline void WriteBytes(const std::string& name, const std::string& bytes) {
  std::ofstream(name, std::ios::binary | std::ios::trunc) << bytes;
}

// Runs the program on `files` with `params` in a fresh scratch directory; every
// file the run leaves is removed again afterwards.
inline int RunOnSeries(const std::map<std::string, std::string>& files, const std::vector<std::string>& params) {
  static const std::filesystem::path home = std::filesystem::current_path();
  static const std::string scratch = [] {
    char tmpl[] = "/tmp/veskor-fuzz-XXXXXX";
    const char* dir = mkdtemp(tmpl);
    int null_in = open("/dev/null", O_RDONLY);
    dup2(null_in, 0);
    close(null_in);
    setenv("VESKOR_PRINTER", "PRINTER.OUT", 1);
    setenv("VESKOR_PROLOGUE", "NONE.PDF", 1);
    return std::string(dir ? dir : "/tmp");
  }();
  std::filesystem::current_path(scratch);
  for (const auto& entry : std::filesystem::directory_iterator(scratch)) std::filesystem::remove_all(entry.path());
  for (const auto& [name, bytes] : files) WriteBytes(name, bytes);
  int null_out = open("/dev/null", O_WRONLY);
  int code;
  {
    auto console = platform::OpenPlainConsole(null_out);
    code = RunVeskor(*console, params);
  }
  close(null_out);
  std::filesystem::current_path(home);
  return code;
}

// A small consistent series the targets vary one file of.
inline const char* kCallFile =
    "0,S.C00,NORTH,1234,2,04/01/93,480\r\n"
    "1,x,04/01/93,480,O,SID1,EAST,77,2,x,100,40,50,3,9600,0\r\n"
    "1,x,04/01/93,500,A,SID2,WEST,78,2,x,100,40,50,1,2400,2\r\n";
inline const char* kLogFile =
    "*  Start: 04-Jan-93 08:00\r\n"
    "[Host \"NORTH\"]\r\n"
    "* 04-Jan-93 08:01:00\r\n"
    "Message from jones@NORTH\r\n"
    " to  smith@EAST\r\n";
inline const char* kTransferFile =
    "0,S.T00,NORTH,1234,2,04/01/93,480\r\n"
    "3,SID1,x,10,I,2000,1,0\r\n";

}  // namespace veskor::fuzz
