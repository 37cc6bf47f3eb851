// The reading of the transfer file and the SESSION lookups of its lines, on threads
// of their own, ahead of the counting: a reading thread reads and cuts the lines in
// batches, a lookup thread looks up their sessions, and the counting thread takes the
// lines in order, each with what its lookup found, and counts them into TRANS and
// shows them while the reading and the lookups of the next lines go on. The lookup thread decides what the pass decides
// from the lines and SESSION alone: which lines look up a session (a line whose ID
// differs from the last line's), what the lookup found, and where the reading stops
// because the transfers would outnumber the log's messages ("OUT OF RANGE"). The
// reading may run a few batches past that line; the lines past it are dropped, never
// looked up.
//
// The threads act on no signal and show nothing: a failure of SESSION it meets is
// kept with the line whose lookup met it and reported by the counting thread when it
// comes to that line, as the pass in one thread would report it there; so is a line
// that cannot be read, and a failure the lookups throw.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "base/comma_fields.h"
#include "base/count_gate.h"
#include "base/run_values.h"
#include "platform/console.h"
#include "platform/text_file.h"
#include "transfers/transfer_reader.h"
#include "worktables/kit_error_window.h"

namespace veskor {

// How many messages the transfers may not outnumber: ALL when it is final, else the
// log pass's count so far, waited for where it matters.
struct MessageLimit {
  int64_t allowed = -1;
  CountGate* counting = nullptr;  // null: `allowed` is final
  // True when `counted` transfers are more than the messages; waits (until `stop`)
  // for the count to reach `counted` while it may still grow.
  bool Exceeded(int64_t counted, const std::atomic<bool>& stop) {
    if (counted <= allowed) return false;
    if (counting == nullptr) return true;
    allowed = counting->WaitFor(counted, stop);
    return counted > allowed;
  }
};

class SessionLookups {
 public:
  // One line, as the counting thread takes it.
  struct Line {
    std::string_view text;  // the line as read
    enum Lookup : uint8_t { kNone, kNotFound, kFound, kThrew } lookup = kNone;
    bool session_error = false;  // kFound: the session's error mark
    std::string_view host;       // kFound: the session's HOST at full width
    bool out_of_range = false;   // the transfers would outnumber the messages here
    // What the lookup met: failures to report (in order), or (kThrew) what it threw.
    std::vector<std::pair<kit::KitFailure, std::string>> failures;
    std::exception_ptr thrown;
  };

  // Reads `file` (its header already read) from its next line on and looks up the
  // lines' sessions in `session` through `walks`, on threads of their own (here and
  // now, a line at a time, when no thread can be had; the lookup thread reads as
  // well when it alone can be had).
  // `own_thread` false: the lookups run in Next, a line at a time (what is done when
  // no thread can be had).
  SessionLookups(platform::TextReader& file, kit::Table& session, const RunOptions& opt, SessionWalks& walks,
                 MessageLimit limit, bool own_thread = true);
  // Stops the threads and waits for them.
  ~SessionLookups();
  SessionLookups(const SessionLookups&) = delete;
  SessionLookups& operator=(const SessionLookups&) = delete;

  // The next line; false after the last one, or when the next line could not be read
  // (read_error() then gives the system's error number). A thread that must wait for
  // the line makes what `console` shows visible first and looks for signals meanwhile
  // (StopIfInterrupted). The line and what it names are good until the next call.
  bool Next(Line*& line, platform::Console& console);
  int read_error() const { return read_error_; }

 private:
  // The lines of a batch and their lookups; batches go round between the threads.
  struct Batch {
    std::string text;  // the lines, one after the other
    std::string hosts;
    struct Entry {
      std::size_t begin, size, host_begin, host_size;
      std::size_t id_begin, id_size;  // the ID a lookup asks for (in text)
      bool transfer;                  // a transfer line ("3")
      bool new_id;                    // with another ID than the line before: a lookup
    };
    std::vector<Entry> entries;
    std::vector<Line> lines;  // as many as entries; their views are made on taking them
    bool last = false;        // no batch follows
    bool reading_on = true;   // the reading goes on after these lines
    int read_error = 0;       // after the lines: a line that could not be read
    void Clear() {
      text.clear();
      hosts.clear();
      entries.clear();
      last = false;
      reading_on = true;
      read_error = 0;
    }
  };
  // Where the kit reports SESSION's failures while this thread looks up: to the line.
  struct HeldFailures : kit::KitErrors {
    Line* line = nullptr;
    void KitError(kit::KitFailure failure, const std::string& detail) override {
      if (line) line->failures.emplace_back(failure, detail);
    }
  };

  void Work();
  // The reading thread's work: batches of lines for the lookup thread.
  void ReadWork();
  // Reads up to `most` lines into `batch` (fewer when the next one is not at hand from
  // a pipe); false when the reading ended with them (the file's end or a failed read).
  bool ReadLines(Batch& batch, std::size_t most);
  // Looks up the lines of `batch` in order; false when the reading stops at one of
  // them (the batch then ends with it).
  bool LookUp(Batch& batch);
  // A batch to fill; null once `stop` is set.
  Batch* TakeFree(const std::atomic<bool>& stop);
  // The next batch the reading thread filled; null once stop_ is set. Rethrows what
  // the reading thread threw after its last batch.
  Batch* TakeRead();
  void Hand(Batch* batch);

  static constexpr std::size_t kBatchLines = 512;
  static constexpr std::size_t kBatches = 8;  // a bound on how far the reading and lookups run ahead

  platform::TextReader& file_;
  kit::Table& session_;
  const RunOptions& opt_;
  SessionWalks& walks_;
  MessageLimit limit_;
  std::string line_;
  bool first_line_ = true;
  LineText last_id_;                      // the ID of the last transfer line read, as the counting thread keeps it
  Line::Lookup found_ = Line::kNotFound;  // what the last lookup found
  std::string host_;
  int64_t counted_ = 0;
  bool ended_ = false;  // the reading has ended (on this thread's side)

  std::atomic<bool> stop_{false};
  std::atomic<bool> read_stop_{false};  // the reading thread is to stop (set with stop_ too)
  std::mutex mutex_;
  // One for each of what the threads wait for, so that a hand-over wakes only the
  // thread that waits for it (each wake costs the thread that hands over):
  std::condition_variable free_changed_;  // free_ (the reading), read_stop_, stop_
  std::condition_variable read_changed_;  // read_, read_thrown_, threads_known_ (the lookups), stop_
  std::condition_variable full_changed_;  // full_, thrown_ (the counting), stop_
  std::deque<Batch*> full_, free_;
  std::deque<Batch*> read_;            // filled by the reading thread, not yet looked up
  std::exception_ptr read_thrown_;     // what the reading thread threw, after its last batch
  std::vector<std::unique_ptr<Batch>> batches_;
  Batch* taken_ = nullptr;  // the batch the counting thread is in
  std::size_t next_ = 0;    // its next line
  int read_error_ = 0;
  std::exception_ptr thrown_;  // what the lookup thread threw, after its last batch
  bool threaded_ = false;
  bool reader_threaded_ = false;  // set, with threads_known_, before the lookup thread reads it
  bool threads_known_ = false;
  std::thread thread_, reader_;
};

}  // namespace veskor
