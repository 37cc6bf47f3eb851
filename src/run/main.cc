// Entry point: the console for this process, then the run.
#include <cerrno>
#include <cstdio>
#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <exception>
#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/interrupts.h"
#include "run/options.h"
#include "run/run_sequence.h"

int main(int argc, char** argv) {
#if defined(__GLIBC__)
  // Blocks of 128 KiB and more (record and sort buffers, listings) get mappings of
  // their own that go back to the system when freed. By default glibc raises that
  // limit after the first such block is freed, and later ones stay in the heap.
  mallopt(M_MMAP_THRESHOLD, 128 * 1024);
#endif
  std::vector<std::string> params(argv + 1, argv + argc);
  // --help and --version alone answer at once instead of naming a series.
  if (params.size() == 1 && params[0] == "--version") {
    std::printf("%s\n", veskor::kVersionLine);
    if (std::fflush(stdout) != 0) return errno != 0 ? errno : 5;
    return 0;
  }
  veskor::platform::CatchInterrupts();
  try {
    auto console = veskor::platform::OpenProcessConsole();
    if (params.size() == 1 && params[0] == "--help") params.clear();  // the usage screen
    return veskor::RunVeskor(*console, params);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "veskor: %s\n", e.what());
    return 1;
  }
}
