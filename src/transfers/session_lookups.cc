// The lookup thread of the transfer pass and the hand-over of its lines in batches.
#include "transfers/session_lookups.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <system_error>

#include "base/comma_fields.h"
#include "base/text_ops.h"
#include "platform/interrupts.h"

namespace veskor {

namespace {
constexpr auto kWaitRound = std::chrono::milliseconds(20);  // a stop or a signal is seen in time
}  // namespace

SessionLookups::SessionLookups(platform::TextReader& file, kit::Table& session, const RunOptions& opt,
                               SessionWalks& walks, MessageLimit limit, bool own_thread)
    : file_(file), session_(session), opt_(opt), walks_(walks), limit_(limit) {
  file_.NoFlushBeforeWaiting();  // this thread shows nothing: the counting one flushes
  for (std::size_t i = 0; i < kBatches; ++i) {
    batches_.push_back(std::make_unique<Batch>());
    free_.push_back(batches_.back().get());
  }
  if (!own_thread) return;
  const platform::SignalsBlocked signals_stay_with_the_run;
  try {
    thread_ = std::thread([this] { Work(); });
    threaded_ = true;
  } catch (const std::system_error&) {
    return;  // no thread to be had: Next reads and looks up one line at a time
  }
  bool reading_thread = false;
  try {
    reader_ = std::thread([this] { ReadWork(); });
    reading_thread = true;
  } catch (const std::system_error&) {
    // No reading thread: the lookup thread reads as well.
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    reader_threaded_ = reading_thread;
    threads_known_ = true;
  }
  read_changed_.notify_all();
}

SessionLookups::~SessionLookups() {
  stop_ = true;
  read_stop_ = true;
  free_changed_.notify_all();
  read_changed_.notify_all();
  full_changed_.notify_all();
  if (thread_.joinable()) thread_.join();
  if (reader_.joinable()) reader_.join();
}

SessionLookups::Batch* SessionLookups::TakeFree(const std::atomic<bool>& stop) {
  std::unique_lock<std::mutex> lock(mutex_);
  while (free_.empty() && !stop) free_changed_.wait_for(lock, kWaitRound);
  if (stop) return nullptr;
  Batch* batch = free_.front();
  free_.pop_front();
  return batch;
}

SessionLookups::Batch* SessionLookups::TakeRead() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (read_.empty() && !read_thrown_ && !stop_) read_changed_.wait_for(lock, kWaitRound);
  if (stop_) return nullptr;
  if (read_.empty()) std::rethrow_exception(read_thrown_);
  Batch* batch = read_.front();
  read_.pop_front();
  return batch;
}

void SessionLookups::Hand(Batch* batch) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    full_.push_back(batch);
  }
  full_changed_.notify_all();
}

void SessionLookups::ReadWork() {
  const platform::HelperStop helper(read_stop_);
  try {
    for (bool more = true; more;) {
      Batch* batch = TakeFree(read_stop_);
      if (batch == nullptr) return;
      batch->Clear();
      batch->reading_on = ReadLines(*batch, kBatchLines);
      more = batch->reading_on;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        read_.push_back(batch);
      }
      read_changed_.notify_all();
    }
  } catch (const platform::HelperStopped&) {
    // Asked to stop: the lookups are done with the lines.
  } catch (...) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      read_thrown_ = std::current_exception();
    }
    read_changed_.notify_all();
  }
}

void SessionLookups::Work() {
  const platform::HelperStop helper(stop_);
  // However the lookups end, the reading ends with them.
  struct StopReading {
    SessionLookups& lookups;
    ~StopReading() {
      lookups.read_stop_ = true;
      lookups.free_changed_.notify_all();
    }
  } stop_reading{*this};
  {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!threads_known_) read_changed_.wait(lock);
  }
  try {
    for (bool more = true; more;) {
      Batch* batch = reader_threaded_ ? TakeRead() : TakeFree(stop_);
      if (batch == nullptr) return;
      if (!reader_threaded_) {
        batch->Clear();
        batch->reading_on = ReadLines(*batch, kBatchLines);
      }
      batch->last = !LookUp(*batch) || !batch->reading_on;
      more = !batch->last;
      Hand(batch);
    }
  } catch (const platform::HelperStopped&) {
    // Asked to stop: the counting thread is done with the lines.
  } catch (...) {
    // Out of memory or the like: the counting thread ends the pass with it when it
    // has taken the lines before.
    {
      std::lock_guard<std::mutex> lock(mutex_);
      thrown_ = std::current_exception();
    }
    full_changed_.notify_all();
  }
}

bool SessionLookups::ReadLines(Batch& batch, std::size_t most) {
  // As the pass reads: one line at least, then on while the file has more.
  while (batch.entries.size() < most) {
    if (!batch.entries.empty() && file_.WouldWaitForMore()) return true;  // these now, the next as it comes
    if (!first_line_ && file_.AtEnd()) return false;
    first_line_ = false;
    if (!file_.ReadLine(line_)) {
      batch.read_error = errno != 0 ? errno : EIO;
      return false;
    }
    Batch::Entry e{batch.text.size(), line_.size(), 0, 0, 0, 0, false, false};
    batch.text.append(line_);

    // The kind and the ID of the line as the counting thread cuts them.
    const std::string_view text = line_;
    std::string_view kind, id;
    bool has_id = false;
    uint32_t commas[7 + 16];
    bool blanks;
    if (FindCommas(text, 7, commas, blanks) == 7) {
      auto field = [&](int i) { return FoundField(text, commas, blanks, i); };  // field i of 1..7
      kind = field(1);
      id = field(2);
      has_id = true;
    } else {
      std::string_view rest = text, cut;
      if (CutField(rest, cut)) kind = cut;
      if (kind == "3" && CutField(rest, cut)) {
        id = cut;
        has_id = true;
      }
    }
    e.transfer = kind == "3";
    if (e.transfer && has_id && !SameText(id, last_id_.view())) {
      last_id_.assign(id);
      e.new_id = true;
      e.id_begin = e.begin + static_cast<std::size_t>(id.data() - text.data());
      e.id_size = last_id_.view().size();  // as kept: cut to a line's text
    }
    batch.entries.push_back(e);
    if (batch.lines.size() < batch.entries.size()) batch.lines.emplace_back();
    Line& line = batch.lines[batch.entries.size() - 1];
    line.lookup = Line::kNone;
    line.session_error = false;
    line.out_of_range = false;
    line.failures.clear();
    line.thrown = nullptr;
  }
  return true;
}

bool SessionLookups::LookUp(Batch& batch) {
  const std::string_view text = batch.text;
  auto id_of = [&](const Batch::Entry& e) { return text.substr(e.id_begin, e.id_size); };
  // The slots of the lookups a few lines on are asked for while this one works: each
  // lookup's first look at them would wait for memory.
  constexpr std::size_t kAhead = 4;
  std::size_t ahead = 0;  // the next line not yet asked for
  std::size_t asked = 0;  // lookups asked for and not yet made
  for (std::size_t i = 0; i < batch.entries.size(); ++i) {
    Batch::Entry& e = batch.entries[i];
    if (!e.transfer) continue;
    Line& line = batch.lines[i];
    if (e.new_id) {
      if (ahead <= i) {
        ahead = i + 1;
        asked = 0;
      } else if (asked > 0) {
        --asked;  // this one's
      }
      for (; ahead < batch.entries.size() && asked < kAhead; ++ahead) {
        if (!batch.entries[ahead].new_id) continue;
        session_.PrefetchFirst(id_of(batch.entries[ahead]));
        ++asked;
      }
      HeldFailures held;
      held.line = &line;
      bool found = false;
      try {
        const kit::KitErrorWindow::OnThisThread to_the_line(held);
        found = FindSession(session_, opt_, id_of(e), walks_);
      } catch (const platform::HelperStopped&) {
        throw;
      } catch (...) {
        line.lookup = Line::kThrew;
        line.thrown = std::current_exception();
        batch.entries.resize(i + 1);
        batch.read_error = 0;
        return false;
      }
      found_ = found ? Line::kFound : Line::kNotFound;
      line.lookup = found_;
      if (found) {
        host_.assign(walks_.host);
        e.host_begin = batch.hosts.size();
        e.host_size = host_.size();
        batch.hosts.append(host_);
        line.session_error = walks_.session_error;
      }
    }
    if (limit_.Exceeded(counted_, stop_)) {
      platform::StopIfInterrupted();  // asked to stop while waiting: no verdict
      line.out_of_range = true;
      batch.entries.resize(i + 1);  // the lines read after it are not the pass's
      batch.read_error = 0;
      return false;
    }
    if (found_ == Line::kFound) ++counted_;
  }
  return true;
}

bool SessionLookups::Next(Line*& line, platform::Console& console) {
  for (;;) {
    if (taken_ != nullptr && next_ < taken_->entries.size()) {
      line = &taken_->lines[next_++];
      return true;
    }
    if (taken_ != nullptr) {
      const bool last = taken_->last;
      read_error_ = taken_->read_error;
      if (threaded_) {
        {
          std::lock_guard<std::mutex> lock(mutex_);
          free_.push_back(taken_);
        }
        free_changed_.notify_all();
      }
      taken_ = nullptr;
      if (last) return false;
    }
    if (!threaded_) {
      if (ended_) return false;
      Batch& batch = *batches_.front();
      batch.Clear();
      const bool reading_on = ReadLines(batch, 1);
      batch.last = ended_ = !LookUp(batch) || !reading_on;
      taken_ = &batch;
    } else {
      std::unique_lock<std::mutex> lock(mutex_);
      for (bool flushed = false; full_.empty();) {
        if (thrown_) std::rethrow_exception(thrown_);
        if (full_changed_.wait_for(lock, kWaitRound) == std::cv_status::timeout && full_.empty() && !thrown_) {
          // A line that is slow to come (a file fed through a pipe): what was
          // written so far is shown meanwhile, and a signal ends the wait.
          lock.unlock();
          if (!flushed) console.Flush();
          flushed = true;
          platform::StopIfInterrupted();
          lock.lock();
        }
      }
      taken_ = full_.front();
      full_.pop_front();
    }
    next_ = 0;
    Batch& batch = *taken_;
    for (std::size_t i = 0; i < batch.entries.size(); ++i) {
      const Batch::Entry& e = batch.entries[i];
      batch.lines[i].text = std::string_view(batch.text).substr(e.begin, e.size);
      batch.lines[i].host = std::string_view(batch.hosts).substr(e.host_begin, e.host_size);
    }
  }
}

}  // namespace veskor
