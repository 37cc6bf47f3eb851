// Run: everything one run of the program owns, from the options to the work tables.
// The run sequence hands each phase and report only the parts it uses; tests build
// a fresh Run per case. Members are destroyed in reverse order, so every way out of
// a run closes the work tables first (their kit errors still reach the window), then
// the report files, and then undoes the work area of a run that did not land.
#pragma once

#include <memory>
#include "base/run_values.h"

#include "platform/console.h"
#include "platform/quiet_console.h"
#include "platform/work_area.h"
#include "report/report_output.h"
#include "run/report_views.h"
#include "worktables/kit_error_window.h"
#include "worktables/work_tables.h"

namespace veskor {

struct Run {
  // A quiet run (QUIET) draws on a QuietConsole in front of `console`.
  Run(platform::Console& console, bool quiet_run)
      : con(console),
        quiet(quiet_run ? std::make_unique<platform::QuietConsole>(console) : nullptr),
        screen(quiet ? *quiet : console),
        out(screen, opt),
        kit_errors(screen),
        tables(kit_errors) {}

  platform::Console& con;  // the lines that explain an early end go here
  std::unique_ptr<platform::QuietConsole> quiet;
  platform::Console& screen;  // the phases, the reports and the kit's window draw here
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
