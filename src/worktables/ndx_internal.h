// What the parts of the .NDX index share among themselves: the page layout, the
// byte order of keys, the pin of one cached page and the pages held by all indexes.
#pragma once

#include <atomic>
#include <bit>
#include <cstdint>
#include <cstring>

#include "worktables/little_endian.h"
#include "worktables/ndx_index.h"

namespace veskor::kit {

// Atomic: an index may be built on another thread while the others are in use.
inline std::atomic<size_t> cache_pages_in_use{0};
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
      : index_(index), page_(page), data_(index.Pin(page, fresh, slot_)) {}
  ~PageRef() {
    if (data_) index_.Unpin(slot_, dirty_);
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
  Slot* slot_ = nullptr;
  uint8_t* data_;
  bool dirty_ = false;
};

#define ENTRY(p, i) ((p) + 4 + static_cast<size_t>(i) * entry_size_)

inline void SetCount(uint8_t* page, int n) { Put32(page, static_cast<uint32_t>(n)); }

}  // namespace veskor::kit
