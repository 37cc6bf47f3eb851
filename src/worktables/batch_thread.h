// Work on a table done on a thread of its own, handed over in batches: two batches go
// round, the caller fills one while the thread works through the other, in the order
// they were handed on. The thread reports the failures of the tables it works on into
// its batch (KitErrorWindow), and the caller reports them on its own thread when it
// takes the batch back: before it hands on the next one, or at Finish. A failure so
// shows up to two batches after where working in turn would have met it; what the
// work threw is thrown on the caller's thread there as well.
//
// `Batch` is what one hand-over carries: default-constructible, with Clear() and
// empty().
#pragma once

#include <atomic>
#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/interrupts.h"
#include "worktables/kit_error_window.h"
#include "worktables/kit_errors.h"

namespace veskor::kit {

template <typename Batch>
class BatchThread {
 public:
  // Starts the thread that runs `work` on each batch handed on; `errors` takes the
  // failures it met, on the caller's thread. Throws std::system_error when no thread
  // can be had.
  BatchThread(KitErrors& errors, std::function<void(const Batch&)> work) : errors_(errors), work_(std::move(work)) {
    const platform::SignalsBlocked signals_stay_with_the_run;
    thread_ = std::thread([this] { Work(); });
  }
  // Stops the thread (a batch it works on is given up) and waits for it.
  ~BatchThread() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    changed_.notify_all();
    thread_.join();
  }
  BatchThread(const BatchThread&) = delete;
  BatchThread& operator=(const BatchThread&) = delete;

  // The batch the caller fills.
  Batch& filling() { return slots_[filling_].batch; }

  // Takes back the batch the thread worked on (reporting what it met there) and
  // hands on the one filled; an empty one stays.
  void HandOn() {
    TakeBack();
    Slot* full = &slots_[filling_];
    if (full->batch.empty()) return;
    filling_ ^= 1;
    slots_[filling_].batch.Clear();
    {
      std::lock_guard<std::mutex> lock(mutex_);
      working_ = full;
    }
    changed_.notify_all();
  }

  // Hands on the last batch, waits until the thread is done with it and reports what
  // it met.
  void Finish() {
    HandOn();
    TakeBack();
  }

 private:
  struct Slot : KitErrors {
    Batch batch;
    std::vector<std::pair<KitFailure, std::string>> failures;
    std::exception_ptr thrown;
    void KitError(KitFailure failure, const std::string& detail) override { failures.emplace_back(failure, detail); }
  };

  // Waits until the thread is done with the batch it works on, and reports what it
  // met there on this thread.
  void TakeBack() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (working_ != nullptr) changed_.wait(lock);
    Slot* done = std::exchange(done_, nullptr);
    lock.unlock();
    if (done == nullptr) return;
    const std::exception_ptr thrown = std::exchange(done->thrown, nullptr);
    std::vector<std::pair<KitFailure, std::string>> failures;
    failures.swap(done->failures);
    for (const auto& [failure, detail] : failures) errors_.KitError(failure, detail);
    if (thrown) std::rethrow_exception(thrown);
  }

  void Work() {
    const platform::HelperStop helper(stop_);
    for (;;) {
      Slot* slot;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        while (working_ == nullptr && !stop_) changed_.wait(lock);
        if (stop_) return;
        slot = working_;
      }
      try {
        const KitErrorWindow::OnThisThread to_the_batch(*slot);
        work_(slot->batch);
      } catch (...) {
        slot->thrown = std::current_exception();
      }
      {
        std::lock_guard<std::mutex> lock(mutex_);
        done_ = slot;
        working_ = nullptr;
      }
      changed_.notify_all();
    }
  }

  KitErrors& errors_;
  std::function<void(const Batch&)> work_;
  Slot slots_[2];
  int filling_ = 0;  // the slot the caller fills
  std::mutex mutex_;
  std::condition_variable changed_;
  Slot* working_ = nullptr;        // the batch the thread works on
  Slot* done_ = nullptr;           // worked on, not yet taken back
  std::atomic<bool> stop_{false};  // set under mutex_; what the work asks too (HelperStop)
  std::thread thread_;
};

}  // namespace veskor::kit
