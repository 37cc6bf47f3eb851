// The record cache of one table: blocks of whole records, least recently used block
// out first, changed records written back when their block leaves and on Close
// (neighbouring blocks in one write). Each table keeps a fixed number of blocks (a
// small table all of its blocks), more while the blocks of all tables stay under a
// process-wide budget. The cache is also the record source of the table's index builds, which may run on a thread of
// their own.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "worktables/ndx_index.h"
#include "worktables/table_kit.h"

namespace veskor::kit {

// Where a table's records lie in its file, and how many it has.
struct TableFile {
  uint64_t Offset(long recno) const { return header_length + uint64_t(recno - 1) * record_length; }

  int fd = -1;
  std::string name;  // with its .DBF
  uint32_t header_length = 0;
  uint32_t record_length = 0;
  long count = 0;  // the records in the file and the ones appended since
};

class RecordCache : public RecordSource {
 public:
  explicit RecordCache(TableFile& file) : file_(file) {}
  ~RecordCache() override { Release(); }
  RecordCache(const RecordCache&) = delete;
  RecordCache& operator=(const RecordCache&) = delete;

  // Starts empty with the sizes set by SetRecordCache for the file's record length.
  void SetUp();
  // Starts empty with `blocks` blocks of about `block_bytes` (the blocks held must
  // have been written back).
  void SetUp(size_t block_bytes, size_t blocks);
  // Drops every block (written back or not) and gives its room back to the budget.
  void Release();

  // Record `recno` (1 to count + 1) in the cache, loading its block when needed; null
  // after a system error of the file when the block's records cannot be read. Inline: most calls
  // ask for the block of the call before, and those need no division and no call.
  char* Cached(long recno, KitErrors& errors) {
    if (last_slot_ >= 0 && recno >= last_first_ && recno - last_first_ < per_block_) {
      Block& b = blocks_[size_t(last_slot_)];
      b.used = ++clock_;
      return b.data.get() + size_t(recno - last_first_) * file_.record_length;
    }
    return CachedElsewhere(recno, errors);
  }

  // Stores `record` as record `recno` (1 to count + 1) in the cache; false after a
  // KitError when its block could not be loaded.
  bool Store(long recno, const char* record, KitErrors& errors) {
    char* at = Cached(recno, errors);
    if (!at) return false;
    std::memcpy(at, record, file_.record_length);
    Block& b = blocks_[size_t(last_slot_)];
    long i = recno - last_first_;
    if (b.dirty_last < b.dirty_first) {
      b.dirty_first = b.dirty_last = i;
    } else {
      b.dirty_first = std::min(b.dirty_first, i);
      b.dirty_last = std::max(b.dirty_last, i);
    }
    return true;
  }

  // Writes back every changed block, neighbours in one write; a failed write is a
  // KitError with its errno (its records are lost). False, errno set, when one failed.
  bool WriteBackAll(KitErrors& errors);

  // The records for an index build: those of a cached block where they lie (they may
  // not be written back yet), up to the block's end; the others from the file, up to
  // the next cached block.
  long Count() const override { return file_.count; }
  int RecordLength() const override { return static_cast<int>(file_.record_length); }
  long Read(long first, long n, std::vector<char>& scratch, const char*& records, KitErrors& errors) override;

 private:
  // Block b holds records b * per_block_ + 1 on; the records of a block that exist
  // are loaded with it, a record after the last is appended into it.
  struct Block {
    long number = -1;                       // -1: the slot is free
    std::unique_ptr<char[]> data;           // per_block_ records
    long dirty_first = 0, dirty_last = -1;  // records of the block changed since written
    uint64_t used = 0;
  };

  [[gnu::noinline]] char* CachedElsewhere(long recno, KitErrors& errors);
  bool Room() const;         // true when the cache may take one more block instead of sending one out
  bool WriteBack(Block& b);  // false with errno when the write failed

  TableFile& file_;
  std::vector<Block> blocks_;
  std::vector<int> slot_of_block_;  // block number -> slot, -1 when not cached
  long per_block_ = 1;
  size_t max_blocks_ = 1;
  uint64_t clock_ = 0;
  int last_slot_ = -1;
  long last_first_ = 0;  // the first record of last_slot_'s block
};

}  // namespace veskor::kit
