// The keys of an index build, with their record numbers, sorted: in memory up to a
// bounded size, beyond that in sorted runs spilled to a scratch file and merged on
// the fly. The keys may be added as the records are (a table filled from empty), so
// that most of the sorting is done by the time the index is built.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "worktables/ndx_index.h"

namespace veskor::kit {

class SortedKeys : public KeyStream {
 public:
  // `bytewise`: the keys compare as their bytes do (character keys), which the sort
  // then does without a call through `compare` (which may then be empty).
  SortedKeys(size_t key_length, std::function<int(const uint8_t*, const uint8_t*)> compare, bool bytewise);
  ~SortedKeys() override;
  SortedKeys(const SortedKeys&) = delete;
  SortedKeys& operator=(const SortedKeys&) = delete;

  // Room for `items` keys, as far as one sorted run goes.
  void Expect(size_t items);
  // Adds a key (key length bytes) of record `recno`; the records come in ascending
  // order. False (error() set) when a sorted run could not be spilled.
  bool Add(const char* key, uint32_t recno);
  // Ends the input; afterwards Next gives the items in (key, record) order. False
  // (error() set) on a failed spill or read.
  bool Finish();

  bool Next(const uint8_t*& key, uint32_t& recno) override;
  int error() const override { return error_; }

  size_t key_length() const { return key_length_; }
  long added() const { return added_; }  // keys added so far

 private:
  struct Run {
    uint64_t offset;
    long items;
  };
  static constexpr size_t kMergeBufferBytes = 1u << 20;  // the merge's read buffers, all runs together
  static constexpr size_t kWriteBytes = 64u << 10;       // a sorted run goes out this much at a time

  bool UsedUp(size_t r) const { return buffers_[r].empty(); }
  bool Beats(size_t a, size_t b) const;
  bool Less(const uint8_t* a, const uint8_t* b) const;
  const uint8_t* Current(size_t r) const { return buffers_[r].data() + positions_[r]; }
  void SortChunk();
  bool Spill();
  bool Refill(size_t r);

  size_t key_length_, item_;
  std::function<int(const uint8_t*, const uint8_t*)> compare_;
  bool bytewise_;
  std::vector<uint8_t> chunk_;
  std::vector<uint32_t> order_;
  size_t next_ = 0;
  long added_ = 0;
  int spill_ = -1;        // the file of the sorted runs, once there is one
  uint64_t spilled_ = 0;  // its bytes
  long items_per_read_ = 4096;
  std::vector<Run> runs_;
  std::vector<std::vector<uint8_t>> buffers_;
  std::vector<size_t> positions_;
  std::vector<size_t> losers_;  // the runs' tournament (see Finish)
  long last_run_ = -1;
  int error_ = 0;
};

}  // namespace veskor::kit
