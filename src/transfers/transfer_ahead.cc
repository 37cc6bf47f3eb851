// The transfer pass on its own thread, and its turn on the run's thread.
#include "transfers/transfer_ahead.h"

#include <cerrno>
#include <system_error>

#include "base/run_end.h"
#include "platform/interrupts.h"
#include "transfers/transfer_reader.h"

namespace veskor {

TransferPassAhead::TransferPassAhead(const RunOptions& opt, WorkTables& tables, platform::Console& console,
                                     const ReaderState& rd)
    : opt_(opt),
      tables_(tables),
      rd_(rd),
      spool_(console.TextAttr(), console.WritesPlainBytes()),
      out_(spool_, opt),
      // A failure of the pass is noted in its place among the console calls, and the
      // pass stops at its next step, as the run's thread would.
      errors_(spool_, [this](int exit_code, const std::string& line) {
        spool_.NoteFailure(exit_code, line);
        stop_ = true;
      }) {
  try {
    const platform::SignalsBlocked signals_stay_with_the_run;
    thread_ = std::thread([this] { Work(); });
    started_ = true;
  } catch (const std::system_error&) {
    // No thread to be had: the pass runs in its turn.
  }
}

TransferPassAhead::~TransferPassAhead() { Stop(); }

void TransferPassAhead::Stop() {
  stop_ = true;
  messages_.Abandon();
  if (thread_.joinable()) thread_.join();
}

void TransferPassAhead::Work() {
  const platform::HelperStop helper(stop_);
  const kit::KitErrorWindow::OnThisThread window(errors_);
  try {
    ReadTransferFile(opt_, tables_, out_, rd_, messages_);
  } catch (const platform::HelperStopped&) {
    // Asked to stop, or stopped at a failure it noted (replayed in its turn).
  } catch (...) {
    failure_ = std::current_exception();
  }
}

void TransferPassAhead::Finish(ReportOutput& out, ReaderState& rd, const MsgTotals& totals) {
  messages_.Close(totals.ALL);
  if (!started_) {
    ReadTransferFile(opt_, tables_, out, rd, totals);
    return;
  }
  thread_.join();
  if (!spool_.Replay(out.console())) IoFailure(errno, "the console's scratch file");
  rd.HubHostName = rd_.HubHostName;
  out.KeepSavedColours(out_.SavedColours());
  if (failure_) std::rethrow_exception(failure_);
  // A failure the pass noted ends the run here, as it would have at the pass's next
  // step; so does a signal that came meanwhile.
  platform::StopIfInterrupted();
}

}  // namespace veskor
