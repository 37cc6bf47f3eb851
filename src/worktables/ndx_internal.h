// What the parts of the .NDX index share among themselves: the pin of one cached
// page, the entry counts of a page, and the order of keys and entries, inline since
// every step of a search through a page uses them.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#include "base/short_bytes.h"
#include "worktables/little_endian.h"
#include "worktables/ndx_index.h"

namespace veskor::kit {

constexpr uint32_t kAfterAll = UINT32_MAX;  // a search sequence after every entry of its key

// memcmp's order of two byte strings (negative, zero or positive), eight bytes at a
// time: keys are short, and a call into the library costs more than the compare.
inline int CompareBytes(const uint8_t* a, const uint8_t* b, size_t n) {
  if constexpr (std::endian::native == std::endian::little) {
    for (; n >= 8; n -= 8, a += 8, b += 8) {
      uint64_t x, y;
      std::memcpy(&x, a, 8);
      std::memcpy(&y, b, 8);
      if (x != y) return __builtin_bswap64(x) < __builtin_bswap64(y) ? -1 : 1;
    }
    for (; n > 0; n--, a++, b++) {
      if (*a != *b) return *a < *b ? -1 : 1;
    }
    return 0;
  } else {
    return std::memcmp(a, b, n);
  }
}

// Pins one page of the cache for as long as it lives.
class Index::PageRef {
 public:
  PageRef(Index& index, uint32_t page, bool fresh = false)
      : index_(index), page_(page), data_(index.cache_.Pin(page, fresh, slot_)) {}
  ~PageRef() {
    if (data_) index_.cache_.Unpin(slot_, dirty_);
  }
  PageRef(const PageRef&) = delete;
  PageRef& operator=(const PageRef&) = delete;

  bool ok() const { return data_ != nullptr; }
  uint8_t* data() { return data_; }
  uint32_t page() const { return page_; }
  void Touch() { dirty_ = true; }

 private:
  Index& index_;
  uint32_t page_;
  IndexPageCache::Slot* slot_ = nullptr;
  uint8_t* data_;
  bool dirty_ = false;
};

inline void SetCount(uint8_t* page, int n) { Put32(page, static_cast<uint32_t>(n)); }

// Entry counts as stored, limited to what a page of its kind can hold, so that a
// damaged count never leads outside the page.
inline int Index::LeafCount(const uint8_t* page) const {
  return static_cast<int>(std::min<uint32_t>(Get32(page), uint32_t(leaf_max_)));
}
inline int Index::InnerCount(const uint8_t* page) const {
  return static_cast<int>(std::min<uint32_t>(Get32(page), uint32_t(inner_max_)));
}

inline int Index::CompareKeys(const uint8_t* a, const uint8_t* b) const {
  if (key_type_ == 0) return CompareBytes(a, b, static_cast<size_t>(key_length_));
  double x, y;
  std::memcpy(&x, a, 8);
  std::memcpy(&y, b, 8);
  return x < y ? -1 : (x > y ? 1 : 0);
}

inline bool Index::EqualKeys(const uint8_t* a, const uint8_t* b) const {
  if (key_type_ == 0)
    return SameBytes(reinterpret_cast<const char*>(a), reinterpret_cast<const char*>(b), size_t(key_length_));
  return CompareKeys(a, b) == 0;
}

inline int Index::Compare(const uint8_t* ka, uint32_t sa, const uint8_t* kb, uint32_t sb) const {
  int c = CompareKeys(ka, kb);
  if (c != 0) return c;
  return sa < sb ? -1 : (sa > sb ? 1 : 0);
}

inline uint32_t Index::LeafSeq(const uint8_t* page, int i) const { return SeqOf(Get32(Entry(page, i) + 4)); }

inline uint32_t Index::SepSeq(uint32_t page, int i) const { return sep_seq_.At(page, static_cast<size_t>(i)); }

inline void Index::GrowSeqs(size_t slots) {
  if (slots <= seq_slots_) return;
  seq_slots_ = slots;
  if (!seq_identity_) seq_of_rec_.resize(slots, 0);
}

inline uint32_t Index::TakeNextSeq(long recno) {
  GrowSeqs(static_cast<size_t>(recno));
  if (seq_identity_ && static_cast<uint64_t>(recno) != next_seq_) MaterialiseSeqs();
  uint32_t seq = next_seq_++;
  if (!seq_identity_) seq_of_rec_[static_cast<size_t>(recno) - 1] = seq;
  return seq;
}

inline void Index::Changed() {
  generation_++;  // every remembered Find answer is out of date
  if (RunGeneration() == 0) [[unlikely]] {
    // The places keep the low half: those of 2^32 changes ago must not count again.
    generation_++;
    run_places_.clear();
    run_tags_.clear();
  }
  first_ = last_ = Cursor{};
  cursor_ = Cursor{};
}

}  // namespace veskor::kit
