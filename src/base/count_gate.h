// A count that one thread raises as it goes while another waits for it to reach a
// figure: the messages the log pass has counted so far, for a transfer pass that runs
// at the same time and may not count more transfers than there are messages. The
// count only grows; once it is closed it is final.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace veskor {

class CountGate {
 public:
  // The count so far (it never goes down). Passed on in steps of a few hundred: a
  // waiter wants to be well behind, and each passing costs the raising thread.
  void Raise(int64_t count) {
    if (count - raised_ < kStep) return;
    raised_ = count;
    count_.store(count);
    if (waiting_.load()) Wake();
  }
  // The count is final: every wait ends.
  void Close(int64_t count) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      count_.store(count);
      closed_.store(true);
    }
    wake_.notify_all();
  }
  // Ends every wait as Close does, the count as it stands (the counting stopped).
  void Abandon() { Close(count_.load()); }

  // The count once it has reached `wanted` or is final, whichever comes first; also
  // returns, with the count as it stands, once `stop` is set.
  int64_t WaitFor(int64_t wanted, const std::atomic<bool>& stop) {
    int64_t count = count_.load();
    if (count >= wanted || closed_.load()) return count_.load();
    std::unique_lock<std::mutex> lock(mutex_);
    waiting_.store(true);
    while ((count = count_.load()) < wanted && !closed_.load() && !stop.load())
      wake_.wait_for(lock, std::chrono::milliseconds(20));  // a stop is seen in time too
    waiting_.store(false);
    return count_.load();
  }

 private:
  void Wake() {
    { std::lock_guard<std::mutex> lock(mutex_); }
    wake_.notify_all();
  }

  static constexpr int64_t kStep = 256;
  int64_t raised_ = 0;  // the raising thread's own: the count last passed on
  std::atomic<int64_t> count_{0};
  std::atomic<bool> closed_{false};
  std::atomic<bool> waiting_{false};
  std::mutex mutex_;
  std::condition_variable wake_;
};

}  // namespace veskor
