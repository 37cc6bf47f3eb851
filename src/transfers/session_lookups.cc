// The lookup thread of the transfer pass and the hand-over of its lines in batches.
#include "transfers/session_lookups.h"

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
                               SessionWalks& walks, MessageLimit limit)
    : file_(file), session_(session), opt_(opt), walks_(walks), limit_(limit) {
  file_.NoFlushBeforeWaiting();  // this thread shows nothing: the counting one flushes
  for (std::size_t i = 0; i < kBatches; ++i) {
    batches_.push_back(std::make_unique<Batch>());
    free_.push_back(batches_.back().get());
  }
  try {
    const platform::SignalsBlocked signals_stay_with_the_run;
    thread_ = std::thread([this] { Work(); });
    threaded_ = true;
  } catch (const std::system_error&) {
    // No thread to be had: Next reads and looks up one line at a time.
  }
}

SessionLookups::~SessionLookups() {
  stop_ = true;
  changed_.notify_all();
  if (thread_.joinable()) thread_.join();
}

SessionLookups::Batch* SessionLookups::TakeFree() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (free_.empty() && !stop_) changed_.wait_for(lock, kWaitRound);
  if (stop_) return nullptr;
  Batch* batch = free_.front();
  free_.pop_front();
  return batch;
}

void SessionLookups::Hand(Batch* batch) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    full_.push_back(batch);
  }
  changed_.notify_all();
}

void SessionLookups::Work() {
  const platform::HelperStop helper(stop_);
  try {
    for (bool more = true; more;) {
      Batch* batch = TakeFree();
      if (batch == nullptr) return;
      batch->Clear();
      while (more && batch->entries.size() < kBatchLines) more = OneLine(*batch);
      batch->last = !more;
      Hand(batch);
    }
  } catch (const platform::HelperStopped&) {
    // Asked to stop: the counting thread is done with the lines.
  }
}

bool SessionLookups::OneLine(Batch& batch) {
  if (!file_.ReadLine(line_)) {
    batch.read_error = errno != 0 ? errno : EIO;
    return false;
  }
  batch.entries.push_back({batch.text.size(), line_.size(), 0, 0});
  batch.text.append(line_);
  if (batch.lines.size() < batch.entries.size()) batch.lines.emplace_back();
  Line& line = batch.lines[batch.entries.size() - 1];
  line.lookup = Line::kNone;
  line.out_of_range = false;
  line.failures.clear();
  line.thrown = nullptr;

  // The kind and the ID of the line as the counting thread cuts them.
  const std::string_view text = line_;
  std::string_view kind, id;
  bool has_id = false;
  uint32_t commas[7 + 16];
  bool blanks;
  if (FindCommas(text, 7, commas, blanks) == 7) {
    auto field = [&](int i) {  // field i of 1..7
      const std::size_t begin = i == 1 ? 0 : commas[i - 2] + 1, end = commas[i - 1];
      return blanks ? FieldBetween(text, begin, end) : text.substr(begin, end - begin);
    };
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
  if (kind != "3") return !file_.AtEnd();  // an incorrect line: the reading goes on

  if (has_id && !SameText(id, last_id_.view())) {
    last_id_.assign(id);
    HeldFailures held;
    held.line = &line;
    bool found = false;
    try {
      const kit::KitErrorWindow::OnThisThread to_the_line(held);
      found = FindSession(session_, opt_, last_id_.view(), walks_);
    } catch (const platform::HelperStopped&) {
      throw;
    } catch (...) {
      line.lookup = Line::kThrew;
      line.thrown = std::current_exception();
      return false;
    }
    found_ = found ? Line::kFound : Line::kNotFound;
    line.lookup = found_;
    if (found) {
      host_.assign(walks_.host);
      session_error_ = walks_.session_error;
      batch.entries.back().host_begin = batch.hosts.size();
      batch.entries.back().host_size = host_.size();
      batch.hosts.append(host_);
      line.session_error = session_error_;
    }
  }
  if (limit_.Exceeded(counted_, stop_)) {
    platform::StopIfInterrupted();  // asked to stop while waiting: no verdict
    line.out_of_range = true;
    return false;
  }
  if (found_ == Line::kFound) ++counted_;
  return !file_.AtEnd();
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
        changed_.notify_all();
      }
      taken_ = nullptr;
      if (last) return false;
    }
    if (!threaded_) {
      if (ended_) return false;
      Batch& batch = *batches_.front();
      batch.Clear();
      batch.last = ended_ = !OneLine(batch);
      taken_ = &batch;
    } else {
      std::unique_lock<std::mutex> lock(mutex_);
      for (bool flushed = false; full_.empty();) {
        if (changed_.wait_for(lock, kWaitRound) == std::cv_status::timeout && full_.empty()) {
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
