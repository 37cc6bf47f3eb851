#include "platform/interrupts.h"

#include <gtest/gtest.h>

#include <csignal>

#include "base/run_end.h"

namespace veskor::platform {
namespace {

// The exit code StopIfInterrupted ends the run with, or 0 when it lets it go on.
int ExitOfStop() {
  try {
    StopIfInterrupted();
  } catch (const RunEnd& end) {
    return end.exit_code;
  }
  return 0;
}

TEST(Interrupts, EachNotedEndIsActedOnOnceAndAFailureComesBeforeASignal) {
  CatchInterrupts();
  EXPECT_EQ(ExitOfStop(), 0);
  NoteFailure(28, "disk full");
  NoteFailure(5, "second failure: the first one counts");
  raise(SIGTERM);  // handled at once: noted only
  EXPECT_EQ(PendingInterrupt(), SIGTERM);
  EXPECT_EQ(ExitOfStop(), 28);
  // The signal is still to be acted on at the next look, and then no more.
  EXPECT_EQ(ExitOfStop(), 128 + SIGTERM);
  EXPECT_EQ(ExitOfStop(), 0);
  NoteFailure(0, "a failure without a number ends the run as an early end");
  EXPECT_EQ(ExitOfStop(), kExitEarlyEnd);
  raise(SIGINT);
  ClearInterrupt();
  EXPECT_EQ(ExitOfStop(), 0);
  std::signal(SIGINT, SIG_DFL);
  std::signal(SIGTERM, SIG_DFL);
  std::signal(SIGHUP, SIG_DFL);
}

}  // namespace
}  // namespace veskor::platform
