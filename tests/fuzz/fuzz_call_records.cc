// Fuzzes the call record reader and the call reports: the input is the call file.
#include "fuzz_run.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace veskor::fuzz;
  std::string call(reinterpret_cast<const char*>(data), size);
  RunOnSeries(
      {{"S.C00", "0,S.C00,NORTH,1234,2,04/01/93,480\r\n" + call}, {"S.L00", kLogFile}, {"S.T00", kTransferFile}},
      {"S", "NOPAUSE", "PRN"});
  return 0;
}
