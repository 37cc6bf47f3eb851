// Fuzzes what a consolidating run reads back from an earlier one: the first input
// byte picks a kept file (a worksheet or one of the work tables), the rest is its
// content, and the run continues it under APPEND.
#include "fuzz_run.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace veskor::fuzz;
  if (size == 0) return 0;
  static const char* kKept[] = {"NORTH.WK1",  "CALL.DBF",  "HUBS.DBF",   "ROUTE.DBF",
                                "MSGTOT.DBF", "TRANS.DBF", "SESSION.DBF"};
  const char* name = kKept[data[0] % (sizeof kKept / sizeof kKept[0])];
  std::string content(reinterpret_cast<const char*>(data + 1), size - 1);
  RunOnSeries({{"S.C00", kCallFile}, {"S.L00", kLogFile}, {"S.T00", kTransferFile}, {name, content}},
              {"S", "NOPAUSE", "APPEND", "KEEP"});
  return 0;
}
