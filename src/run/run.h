// Run: everything one run of the program shares, passed by reference to every phase
// and report. Tests build a fresh Run per case. The worksheet, the printer and the
// work tables are owned by the run sequence (or by a test) and reached by pointer.
#pragma once

#include <cstdint>

#include "platform/console.h"
#include "report/report_files.h"
#include "base/run_values.h"

namespace veskor {

struct Worksheet;
struct Printer;
struct WorkTables;

struct Run {
  explicit Run(platform::Console& console) : con(console) {}

  platform::Console& con;
  RunOptions opt;
  ReaderState rd;
  MsgTotals msg;
  bool MsgTotNew = false;

  ReportOutputs out;            // [Hub].TXT and [Hub].ERR, OutputsOpen
  uint16_t ScreenLines = 0;     // report lines on the current screen page
  int SavedAttr = platform::MakeAttr(platform::kLightGray, platform::kBlack);

  Worksheet* sheet = nullptr;   // [Hub].WK1
  Printer* printer = nullptr;   // set when PRN was given
  WorkTables* tables = nullptr; // the six work tables
};

}  // namespace veskor
