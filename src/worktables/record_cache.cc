// The record cache: block reads and write-backs, the eviction of the block used
// longest ago, and the process-wide budget the blocks of all tables share.
#include "worktables/record_cache.h"

#include <limits.h>
#include <sys/uio.h>

#include <algorithm>
#include <atomic>
#include <cerrno>

#include "platform/files.h"

namespace veskor::kit {

namespace {

// Blocks of about this many bytes, this many blocks per table, and more while the
// blocks of all tables together take fewer bytes than the budget.
size_t record_block_bytes = kRecordBlockBytes;
size_t record_cache_blocks = kRecordCacheBlocks;
size_t record_cache_budget = kRecordCacheBudgetBytes;
size_t record_cache_whole_table = kRecordCacheWholeTableBytes;
// Bytes of the blocks of all tables, on every thread (a pass may run on one of its own).
std::atomic<size_t> record_cache_in_use{0};

// Writes `parts` in full at `offset`, in as few writes as the system allows; false
// with errno when one failed.
bool WritePartsAt(int fd, uint64_t offset, std::vector<iovec>& parts) {
  for (size_t i = 0; i < parts.size();) {
    ssize_t n = pwritev(fd, parts.data() + i, static_cast<int>(std::min<size_t>(parts.size() - i, IOV_MAX)),
                        static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = EIO;
      return false;
    }
    offset += uint64_t(n);
    for (size_t left = size_t(n); left > 0;) {  // past what was written
      size_t taken = std::min(left, parts[i].iov_len);
      parts[i].iov_base = static_cast<char*>(parts[i].iov_base) + taken;
      parts[i].iov_len -= taken;
      left -= taken;
      if (parts[i].iov_len == 0) i++;
    }
  }
  return true;
}

}  // namespace

void SetRecordCache(size_t block_bytes, size_t blocks, size_t budget_bytes, size_t whole_table_bytes) {
  record_block_bytes = block_bytes < 1 ? 1 : block_bytes;
  record_cache_blocks = blocks < 1 ? 1 : blocks;
  record_cache_budget = budget_bytes;
  record_cache_whole_table = whole_table_bytes;
}

long RecordCache::Read(long first, long n, std::vector<char>& scratch, const char*& records, KitErrors& errors) {
  auto slot_of = [this](long recno) {
    size_t number = size_t((recno - 1) / per_block_);
    return number < slot_of_block_.size() ? slot_of_block_[number] : -1;
  };
  long end = first + n;
  if (int slot = slot_of(first); slot >= 0) {
    long block_first = (first - 1) / per_block_ * per_block_ + 1;
    records = blocks_[size_t(slot)].data.get() + size_t(first - block_first) * file_.record_length;
    return std::min(end, block_first + per_block_) - first;
  }
  long next_block = (first - 1) / per_block_ * per_block_ + 1 + per_block_;
  while (next_block < end && slot_of(next_block) < 0) next_block += per_block_;
  end = std::min(end, next_block);
  scratch.resize(size_t(end - first) * file_.record_length);
  if (!platform::ReadFullyAt(file_.fd, file_.Offset(first), scratch.data(), scratch.size())) {
    errors.KitError(KitFailure::System(errno ? errno : EIO), file_.name);
    return 0;
  }
  records = scratch.data();
  return end - first;
}

void RecordCache::SetUp() {
  SetUp(record_block_bytes, record_cache_blocks);
  const size_t block = size_t(per_block_) * file_.record_length;
  max_blocks_ = std::max(record_cache_blocks, record_cache_whole_table / block);
}

void RecordCache::SetUp(size_t block_bytes, size_t blocks) {
  Release();
  per_block_ = std::max<long>(1, static_cast<long>(block_bytes / file_.record_length));
  max_blocks_ = std::max<size_t>(blocks, 1);
}

void RecordCache::Release() {
  record_cache_in_use -= blocks_.size() * size_t(per_block_) * file_.record_length;
  blocks_.clear();
  slot_of_block_.clear();
  last_slot_ = -1;
}

bool RecordCache::Room() const {
  return blocks_.size() < max_blocks_ ||
         record_cache_in_use + size_t(per_block_) * file_.record_length <= record_cache_budget;
}

bool RecordCache::WriteBack(Block& b) {
  if (b.dirty_last < b.dirty_first) return true;
  long first = b.number * per_block_ + b.dirty_first + 1;
  size_t n = static_cast<size_t>(b.dirty_last - b.dirty_first + 1);
  bool ok = platform::WriteFullyAt(file_.fd, file_.Offset(first),
                                   b.data.get() + size_t(b.dirty_first) * file_.record_length, n * file_.record_length);
  b.dirty_first = 0;
  b.dirty_last = -1;
  return ok;
}

// Writes back every changed block; a failed write is a KitError with its errno
// (its records are lost). False, errno set, when one failed. Changed blocks go out
// in file order, and neighbours whose changes meet at their edges (blocks filled
// one after another, a pass over the whole table) in one write; a run whose write
// fails is written block by block, each failure reported as before.
bool RecordCache::WriteBackAll(KitErrors& errors) {
  constexpr size_t kBlocksPerWrite = 64;
  std::vector<Block*> dirty;
  for (Block& b : blocks_) {
    if (b.number >= 0 && b.dirty_last >= b.dirty_first) dirty.push_back(&b);
  }
  std::sort(dirty.begin(), dirty.end(), [](const Block* a, const Block* b) { return a->number < b->number; });
  int error = 0;
  std::vector<iovec> parts;
  for (size_t i = 0; i < dirty.size();) {
    size_t j = i + 1;
    while (j < dirty.size() && j - i < kBlocksPerWrite && dirty[j]->number == dirty[j - 1]->number + 1 &&
           dirty[j - 1]->dirty_last == per_block_ - 1 && dirty[j]->dirty_first == 0)
      j++;
    bool written = false;
    if (j - i > 1) {
      parts.clear();
      for (size_t k = i; k < j; k++) {
        const Block& b = *dirty[k];
        parts.push_back({b.data.get() + size_t(b.dirty_first) * file_.record_length,
                         size_t(b.dirty_last - b.dirty_first + 1) * file_.record_length});
      }
      written = WritePartsAt(file_.fd, file_.Offset(dirty[i]->number * per_block_ + dirty[i]->dirty_first + 1), parts);
      if (written) {
        for (size_t k = i; k < j; k++) {
          dirty[k]->dirty_first = 0;
          dirty[k]->dirty_last = -1;
        }
      }
    }
    for (size_t k = i; k < j && !written; k++) {
      if (!WriteBack(*dirty[k])) {
        error = errno ? errno : EIO;
        errors.KitError(KitFailure::System(error), file_.name);
      }
    }
    i = j;
  }
  errno = error;
  return error == 0;
}

char* RecordCache::CachedElsewhere(long recno, KitErrors& errors) {
  long number = (recno - 1) / per_block_;
  long at = (recno - 1) % per_block_;
  if (slot_of_block_.size() <= size_t(number)) slot_of_block_.resize(size_t(number) + 1, -1);
  int slot = slot_of_block_[size_t(number)];
  if (slot < 0) {
    if (Room()) {
      slot = static_cast<int>(blocks_.size());
      blocks_.emplace_back();
      // Not cleared: only records read in or stored are ever read or written back.
      blocks_.back().data = std::make_unique_for_overwrite<char[]>(size_t(per_block_) * file_.record_length);
      record_cache_in_use += size_t(per_block_) * file_.record_length;
    } else {
      slot = 0;
      for (size_t i = 1; i < blocks_.size(); i++) {
        if (blocks_[i].used < blocks_[size_t(slot)].used) slot = static_cast<int>(i);
      }
      // The slot used longest ago; it may hold no block (its block's read failed).
      Block& old = blocks_[size_t(slot)];
      if (old.number >= 0) {
        if (!WriteBack(old)) errors.KitError(KitFailure::System(errno ? errno : EIO), file_.name);
        slot_of_block_[size_t(old.number)] = -1;
        old.number = -1;
      }
      if (last_slot_ == slot) last_slot_ = -1;  // its bytes are about to change
    }
    Block& b = blocks_[size_t(slot)];
    long first = number * per_block_ + 1;
    long stored = std::min(file_.count - first + 1, per_block_);
    if (stored > 0 &&
        !platform::ReadFullyAt(file_.fd, file_.Offset(first), b.data.get(), size_t(stored) * file_.record_length)) {
      // The slot stays free (a write-back that failed left the file short of the block).
      errors.KitError(KitFailure::System(errno ? errno : EIO), file_.name);
      return nullptr;
    }
    b.number = number;
    slot_of_block_[size_t(number)] = slot;
  }
  last_slot_ = slot;
  last_first_ = number * per_block_ + 1;
  Block& b = blocks_[size_t(slot)];
  b.used = ++clock_;
  return b.data.get() + size_t(at) * file_.record_length;
}

}  // namespace veskor::kit
