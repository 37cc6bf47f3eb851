// Run: everything one run of the program owns, from the options to the work tables.
// The run sequence hands each phase and report only the parts it uses; tests build
// a fresh Run per case. Members are destroyed in reverse order, so every way out of
// a run closes the work tables first (their kit errors still reach the window), then
// the report files, and then undoes the work area of a run that did not land.
#pragma once

#include "base/run_values.h"
#include "platform/console.h"
#include "platform/work_area.h"
#include "report/report_output.h"
#include "run/report_views.h"
#include "worktables/kit_error_window.h"
#include "worktables/work_tables.h"

namespace veskor {

struct Run {
  explicit Run(platform::Console& console) : con(console), out(console, opt), kit_errors(console), tables(kit_errors) {}

  platform::Console& con;
  RunOptions opt;
  ReaderState rd;
  MsgTotals msg;
  platform::WorkArea work;
  ReportViews views;  // before `out`, whose sink it may be
  ReportOutput out;
  kit::KitErrorWindow kit_errors;
  WorkTables tables;
};

}  // namespace veskor
