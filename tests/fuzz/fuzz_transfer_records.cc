// Fuzzes the transfer record reader and the closing summary: the input is the
// transfer file after its header.
#include "fuzz_run.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace veskor::fuzz;
  std::string transfers(reinterpret_cast<const char*>(data), size);
  RunOnSeries({{"S.C00", kCallFile}, {"S.L00", kLogFile}, {"S.T00", "0,S.T00,NORTH,1,2,04/01/93,480\r\n" + transfers}},
              {"S", "NOPAUSE"});
  return 0;
}
