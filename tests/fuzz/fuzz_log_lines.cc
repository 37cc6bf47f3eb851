// Fuzzes the MHS log dispatch and the message accounting and reports: the input is
// the log file after its start and host lines.
#include "fuzz_run.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace veskor::fuzz;
  std::string log(reinterpret_cast<const char*>(data), size);
  RunOnSeries({{"S.C00", kCallFile},
               {"S.L00", "*  Start: 04-Jan-93 08:00\r\n[Host \"NORTH\"]\r\n" + log},
               {"S.T00", kTransferFile}},
              {"S", "NOPAUSE"});
  return 0;
}
