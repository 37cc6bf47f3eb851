#include "platform/interrupts.h"

#include <signal.h>

#include <string>

#include "base/run_end.h"

namespace veskor::platform {

std::atomic<int> interrupt_detail::stop_requested{0};
thread_local const std::atomic<bool>* interrupt_detail::helper_stop = nullptr;

namespace {

volatile sig_atomic_t pending = 0;
int failure = 0;  // the exit code of the first failure noted
std::string failure_line;

void Note(int signal_number) {
  pending = signal_number;
  interrupt_detail::stop_requested = 1;
}

const char* SignalName(int signal_number) {
  switch (signal_number) {
    case SIGINT:
      return "SIGINT";
    case SIGTERM:
      return "SIGTERM";
    case SIGHUP:
      return "SIGHUP";
    default:
      return "a signal";
  }
}

}  // namespace

void CatchInterrupts() {
  struct sigaction action {};
  action.sa_handler = Note;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: a blocked read or wait returns
  for (int s : {SIGINT, SIGTERM, SIGHUP}) sigaction(s, &action, nullptr);
}

int PendingInterrupt() { return pending; }

SignalsBlocked::SignalsBlocked() {
  sigset_t all;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, &saved_);
}

SignalsBlocked::~SignalsBlocked() { pthread_sigmask(SIG_SETMASK, &saved_, nullptr); }

void NoteFailure(int exit_code, const std::string& line) {
  if (failure != 0) return;
  failure = exit_code != 0 ? exit_code : kExitEarlyEnd;
  failure_line = line;
  interrupt_detail::stop_requested = 1;
}

void interrupt_detail::Stop() {
  if (const std::atomic<bool>* helper = helper_stop) {
    if (helper->load()) throw HelperStopped{};
    return;  // the run's own thread acts on it
  }
  // Cleared first: a signal that comes while this looks sets it again.
  stop_requested = 0;
  if (failure != 0) {
    const int exit_code = failure;
    failure = 0;
    if (pending != 0) stop_requested = 1;  // still to be acted on at the next look
    EndRun(exit_code, {failure_line});
  }
  const int signal_number = pending;
  if (signal_number == 0) return;
  pending = 0;
  EndRun(128 + signal_number,
         {std::string("Run interrupted by ") + SignalName(signal_number) + ": nothing was changed."});
}

void ClearInterrupt() {
  interrupt_detail::stop_requested = 0;
  pending = 0;
  failure = 0;
}

}  // namespace veskor::platform
