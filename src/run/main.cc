// Entry point: the console for this process, then the run.
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "platform/console.h"
#include "run/options.h"
#include "run/run_sequence.h"

int main(int argc, char** argv) {
  std::vector<std::string> params(argv + 1, argv + argc);
  // --help and --version alone answer at once instead of naming a series.
  if (params.size() == 1 && params[0] == "--version") {
    std::printf("%s\n", veskor::kVersionLine);
    return 0;
  }
  try {
    auto console = veskor::platform::OpenProcessConsole();
    if (params.size() == 1 && params[0] == "--help") params.clear();  // the usage screen
    return veskor::RunVeskor(*console, params);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "veskor: %s\n", e.what());
    return 1;
  }
}
