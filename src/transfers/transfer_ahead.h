// The transfer pass ahead of its turn: it needs only SESSION (done with the call pass)
// and, to stop at the right line, how many messages the log counted, so it runs on a
// thread of its own while the log pass and its reports run on the run's thread. What
// it does to the console is kept (platform::ConsoleSpool) and done on the real console
// in its turn, after the message reports, with the end it came to: the run's console,
// files and exit code are those of a run that did the passes one after the other.
//
// A failure of the pass (a missing or invalid transfer file, an I/O failure, a work
// table that failed) ends the run in its turn as well, after the console calls made
// before it. When the run ends earlier, the pass is asked to stop and waited for.
#pragma once

#include <atomic>
#include <exception>
#include <thread>

#include "base/count_gate.h"
#include "base/run_values.h"
#include "platform/console_spool.h"
#include "report/report_output.h"
#include "worktables/kit_error_window.h"
#include "worktables/work_tables.h"

namespace veskor {

class TransferPassAhead {
 public:
  // Starts the pass; `console` is the run's console (its text attribute now is the one
  // the pass would start with in its turn), `rd` what the run knows so far. With no
  // thread to be had, Finish runs the pass in its turn instead.
  TransferPassAhead(const RunOptions& opt, WorkTables& tables, platform::Console& console, const ReaderState& rd);
  // Asks a pass still running to stop and waits for it.
  ~TransferPassAhead();
  TransferPassAhead(const TransferPassAhead&) = delete;
  TransferPassAhead& operator=(const TransferPassAhead&) = delete;

  // The log pass's count of messages (ALL) as it goes: Raise while counting.
  CountGate& messages() { return messages_; }

  // The pass's turn: the log's count is final (`totals.ALL`). Waits for the pass, does
  // its console calls on `out`'s console and takes the hub name it read into `rd`;
  // then ends the run as the pass ended, or returns when it read its file through.
  void Finish(ReportOutput& out, ReaderState& rd, const MsgTotals& totals);

 private:
  void Work();
  void Stop();

  const RunOptions& opt_;
  WorkTables& tables_;
  ReaderState rd_;
  CountGate messages_;
  std::atomic<bool> stop_{false};
  platform::ConsoleSpool spool_;
  ReportOutput out_;
  kit::KitErrorWindow errors_;
  std::exception_ptr failure_;
  bool started_ = false;
  std::thread thread_;
};

}  // namespace veskor
