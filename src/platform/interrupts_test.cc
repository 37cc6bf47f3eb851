#include "platform/interrupts.h"

#include <gtest/gtest.h>

#include <pthread.h>

#include <csignal>
#include <thread>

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

bool Blocked(int signal_number) {
  sigset_t mask;
  pthread_sigmask(SIG_BLOCK, nullptr, &mask);
  return sigismember(&mask, signal_number) == 1;
}

TEST(Interrupts, AThreadStartedWithSignalsBlockedNeverTakesOne) {
  bool blocked_there[3] = {};
  std::thread helper;
  {
    const SignalsBlocked guard;
    helper = std::thread([&] {
      int i = 0;
      for (int s : {SIGINT, SIGTERM, SIGWINCH}) blocked_there[i++] = Blocked(s);
    });
  }
  helper.join();
  EXPECT_TRUE(blocked_there[0]);
  EXPECT_TRUE(blocked_there[1]);
  EXPECT_TRUE(blocked_there[2]);
  // The starting thread has its own mask back.
  EXPECT_FALSE(Blocked(SIGINT));
  EXPECT_FALSE(Blocked(SIGTERM));
}

}  // namespace
}  // namespace veskor::platform
