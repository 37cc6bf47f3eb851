// Orderly ends that come from outside the run's own steps: SIGINT, SIGTERM and
// SIGHUP, and a failure that a part of the program could only note (a work table's
// file operation, reported in the kit's window). The signal handler and the note
// only record; the run looks at its next step (an input line read, a report line
// written, a key waited for, its end) and ends there through RunEnd, so that
// everything open is closed and the run's work area is undone on the way out.
#pragma once

#include <signal.h>

#include <atomic>
#include <csignal>
#include <string>

namespace veskor::platform {

namespace interrupt_detail {
// Set by the handlers and by NoteFailure: something for StopIfInterrupted to act on.
// An atomic (lock-free, so a handler may set it) as helper threads look at it too.
extern std::atomic<int> stop_requested;
static_assert(std::atomic<int>::is_always_lock_free);
// On a helper thread (see HelperStop): the flag that asks it to stop; null on the
// run's own thread.
extern thread_local const std::atomic<bool>* helper_stop;
// StopIfInterrupted's work once something is to be acted on.
[[gnu::cold]] void Stop();
}  // namespace interrupt_detail

// Installs the handlers (interrupted system calls return, so waits end too).
void CatchInterrupts();
// The signal noted and not yet acted on, or 0.
int PendingInterrupt();
// Notes a failure the run must end with: its exit code and the line that explains
// it. The first one noted is the one the run ends with.
void NoteFailure(int exit_code, const std::string& line);
// Ends the run when a signal is pending ("Run interrupted by SIGINT: nothing was
// changed." and the exit code 128 + the signal's number) or a failure was noted
// (its line and exit code). Inline: the readers ask before every line.
inline void StopIfInterrupted() {
  const std::atomic<bool>* helper = interrupt_detail::helper_stop;
  if (interrupt_detail::stop_requested.load(std::memory_order_relaxed) != 0 ||
      (helper != nullptr && helper->load(std::memory_order_relaxed)))
    interrupt_detail::Stop();
}
// Forgets a pending signal and a noted failure.
void ClearInterrupt();

// What StopIfInterrupted throws on a helper thread that was asked to stop.
struct HelperStopped {};

// Makes the calling thread, while this lives, a helper of the run: a thread that works
// ahead for the run's own thread. Signals and noted failures belong to the run's
// thread, which acts on them at its next step: a helper's StopIfInterrupted leaves
// them pending and throws HelperStopped only once `stop` is set (by the run's thread,
// or by the helper itself for a failure of its own).
class HelperStop {
 public:
  explicit HelperStop(const std::atomic<bool>& stop) { interrupt_detail::helper_stop = &stop; }
  ~HelperStop() { interrupt_detail::helper_stop = nullptr; }
  HelperStop(const HelperStop&) = delete;
  HelperStop& operator=(const HelperStop&) = delete;
};

// Blocks every signal in the calling thread while it lives. A thread started
// meanwhile keeps that mask, so it never takes a signal: they all go to the run's
// own thread, whose waits (a key, a read) they are meant to end.
class SignalsBlocked {
 public:
  SignalsBlocked();
  ~SignalsBlocked();
  SignalsBlocked(const SignalsBlocked&) = delete;
  SignalsBlocked& operator=(const SignalsBlocked&) = delete;

 private:
  sigset_t saved_;
};

}  // namespace veskor::platform
