// The sort of an index build's keys: sorted runs in memory, spilled to a scratch file
// when there are more, and a tournament of the runs to merge them.
#include "worktables/sorted_keys.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <numeric>

#include "platform/files.h"
#include "platform/work_area.h"
#include "worktables/ndx_internal.h"

namespace veskor::kit {

namespace {
size_t sort_chunk_bytes = kSortChunkBytes;  // keys held in memory at once while building
}  // namespace

void SetSortChunkBytes(size_t bytes) { sort_chunk_bytes = bytes < 64 ? 64 : bytes; }

SortedKeys::SortedKeys(size_t key_length, std::function<int(const uint8_t*, const uint8_t*)> compare, bool bytewise)
    : key_length_(key_length), item_(key_length + 4), compare_(std::move(compare)), bytewise_(bytewise) {}

SortedKeys::~SortedKeys() {
  if (spill_ >= 0) ::close(spill_);
}

void SortedKeys::Expect(size_t items) { chunk_.reserve(std::min(sort_chunk_bytes, items * item_) + item_); }

bool SortedKeys::Add(const char* key, uint32_t recno) {
  if (chunk_.capacity() - chunk_.size() < item_) {
    // Growing by doubling, but never past one run's room: a run of 2 MiB must not
    // take 4.
    const size_t room = std::max<size_t>(chunk_.capacity() * 2, 64 * item_);
    chunk_.reserve(std::min(room, sort_chunk_bytes + item_));
  }
  chunk_.insert(chunk_.end(), key, key + key_length_);
  const auto* recno_bytes = reinterpret_cast<const char*>(&recno);
  chunk_.insert(chunk_.end(), recno_bytes, recno_bytes + 4);
  ++added_;
  if (chunk_.size() >= sort_chunk_bytes) return Spill();
  return true;
}

bool SortedKeys::Finish() {
  SortChunk();
  if (runs_.empty()) return true;
  if (!chunk_.empty() && !Spill()) return false;
  // The merge reads the runs back through buffers of their own: the sort's room
  // goes back before they are made.
  std::vector<uint8_t>().swap(chunk_);
  std::vector<uint32_t>().swap(order_);
  // The runs share a bounded room for their buffers, however many there are.
  items_per_read_ = std::clamp<long>(long(kMergeBufferBytes / runs_.size() / item_), 64, 4096);
  for (size_t r = 0; r < runs_.size(); r++) {
    buffers_.emplace_back();
    positions_.push_back(0);
    if (!Refill(r)) return false;
  }
  // The tournament of the runs' first items: each inner node keeps the run that
  // lost there, node 0 the winner (a run used up loses to every other).
  const size_t n = runs_.size();
  std::vector<size_t> winner(2 * n);
  losers_.assign(n, 0);
  for (size_t r = 0; r < n; r++) winner[n + r] = r;
  for (size_t t = n - 1; t >= 1; t--) {
    const size_t a = winner[2 * t], b = winner[2 * t + 1];
    const bool a_wins = Beats(a, b);
    winner[t] = a_wins ? a : b;
    losers_[t] = a_wins ? b : a;
  }
  losers_[0] = n > 1 ? winner[1] : 0;
  return true;
}

bool SortedKeys::Next(const uint8_t*& key, uint32_t& recno) {
  if (runs_.empty()) {
    if (next_ >= order_.size()) return false;
    const uint8_t* item = chunk_.data() + size_t(order_[next_++]) * item_;
    key = item;
    std::memcpy(&recno, item + key_length_, 4);
    return true;
  }
  if (last_run_ >= 0) {  // advance the run the previous item came from
    size_t r = static_cast<size_t>(last_run_);
    positions_[r] += item_;
    if (positions_[r] >= buffers_[r].size() && !Refill(r)) return false;
    last_run_ = -1;
    // Its next item plays its way up from the run's leaf: one match per level.
    for (size_t t = (r + runs_.size()) / 2; t > 0; t /= 2) {
      if (Beats(losers_[t], r)) std::swap(losers_[t], r);
    }
    losers_[0] = r;
  }
  const size_t r = losers_[0];
  if (UsedUp(r)) return false;
  // The item stays where it is until the next call moves its run on.
  const uint8_t* item = Current(r);
  key = item;
  std::memcpy(&recno, item + key_length_, 4);
  last_run_ = static_cast<long>(r);
  return true;
}

// Whether run a's current item comes before run b's.
bool SortedKeys::Beats(size_t a, size_t b) const {
  if (UsedUp(a)) return false;
  return UsedUp(b) || Less(Current(a), Current(b));
}

bool SortedKeys::Less(const uint8_t* a, const uint8_t* b) const {
  int c = bytewise_ ? CompareBytes(a, b, key_length_) : compare_(a, b);
  if (c != 0) return c < 0;
  uint32_t ra, rb;
  std::memcpy(&ra, a + key_length_, 4);
  std::memcpy(&rb, b + key_length_, 4);
  return ra < rb;
}

void SortedKeys::SortChunk() {
  size_t n = chunk_.size() / item_;
  order_.resize(n);
  std::iota(order_.begin(), order_.end(), 0u);
  // Items came in record order, so a stable sort by key is the (key, record) order.
  const uint8_t* items = chunk_.data();
  if (bytewise_) {
    std::stable_sort(order_.begin(), order_.end(), [this, items](uint32_t a, uint32_t b) {
      return CompareBytes(items + size_t(a) * item_, items + size_t(b) * item_, key_length_) < 0;
    });
  } else {
    std::stable_sort(order_.begin(), order_.end(), [this, items](uint32_t a, uint32_t b) {
      return compare_(items + size_t(a) * item_, items + size_t(b) * item_) < 0;
    });
  }
  next_ = 0;
}

bool SortedKeys::Spill() {
  SortChunk();
  // In TMPDIR or beside the work tables, never where the system alone decides.
  if (spill_ < 0 && (spill_ = platform::OpenScratchFile()) < 0) {
    error_ = errno ? errno : EIO;
    return false;
  }
  const uint64_t offset = spilled_;
  std::vector<uint8_t> out;
  out.reserve(std::min<size_t>(kWriteBytes, order_.size() * item_));
  for (size_t k = 0; k < order_.size(); k++) {
    const uint8_t* item = chunk_.data() + size_t(order_[k]) * item_;
    out.insert(out.end(), item, item + item_);
    if (out.size() + item_ > kWriteBytes || k + 1 == order_.size()) {
      if (!platform::WriteFullyAt(spill_, spilled_, out.data(), out.size())) {
        error_ = errno ? errno : EIO;
        return false;
      }
      spilled_ += out.size();
      out.clear();
    }
  }
  runs_.push_back({offset, static_cast<long>(order_.size())});
  chunk_.clear();
  order_.clear();
  return true;
}

bool SortedKeys::Refill(size_t r) {
  long items = std::min(runs_[r].items, items_per_read_);
  buffers_[r].resize(size_t(items) * item_);
  positions_[r] = 0;
  if (items == 0) return true;
  if (!platform::ReadFullyAt(spill_, runs_[r].offset, buffers_[r].data(), buffers_[r].size())) {
    error_ = errno ? errno : EIO;
    return false;
  }
  runs_[r].offset += uint64_t(items) * item_;
  runs_[r].items -= items;
  return true;
}

}  // namespace veskor::kit
