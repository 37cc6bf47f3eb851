// Orderly ends for SIGINT, SIGTERM and SIGHUP. The handler only notes the signal;
// the run looks at its next step (an input line read, a report line written, a key
// waited for) and ends there through RunEnd, with 128 + the signal's number, so
// that everything open is closed and the run's work area is undone on the way out.
#pragma once

namespace veskor::platform {

// Installs the handlers (interrupted system calls return, so waits end too).
void CatchInterrupts();
// The signal noted and not yet acted on, or 0.
int PendingInterrupt();
// Ends the run when a signal is pending: "Run interrupted by SIGINT: nothing was
// changed." and the exit code 128 + the signal's number.
void StopIfInterrupted();
// Forgets a pending signal (for tests).
void ClearInterrupt();

}  // namespace veskor::platform
