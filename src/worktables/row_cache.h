// Record numbers remembered by the keys a phase looks up in a table's index (host
// names, route keys). Rows of the work tables never move and, while a phase counts,
// rows are only added, so a key found once is reached again by its number instead
// of a search of the index, and a key without a row needs no second look.
//
// A key of up to 23 bytes is kept in its slot of an open-addressed table as three
// zero-padded words (the last byte holds the size), so a lookup is a few multiplies
// of the words and whole-word compares, with no string made; a longer key goes to a
// map. Rows returned stay valid until the next Add.
#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include "base/text_ops.h"
#include "worktables/table_kit.h"

namespace veskor {

class RowCache {
 public:
  RowCache();
  // The row remembered for `key` (0: the table has none), or nullptr when the key
  // has not been looked up.
  long* Find(std::string_view key) {
    if (key.size() > kMaxInline) return FindLong(key);
    Words word;
    ToWords(key, word);
    Slot& slot = Probe(word);
    return IsFree(slot) ? nullptr : &slot.row;
  }
  // Remembers `row` for `key`, which has none yet; returns where it is kept.
  long& Add(std::string_view key, long row);
  // Remembers `row` for `key`, whether or not it had one.
  void Set(std::string_view key, long row);
  std::size_t size() const { return used_ + long_keys_.size(); }

 private:
  static constexpr std::size_t kMaxInline = 23;
  using Words = uint64_t[3];
  struct Slot {
    Words word;  // a last word of 0 (no size byte): free
    long row;
  };
  static bool IsFree(const Slot& slot) { return slot.word[2] == 0; }
  static void ToWords(std::string_view key, Words& word);
  // The slot of `word`: its own, or the free one where it would go.
  Slot& Probe(const Words& word) {
    // Multiplicative hashing: only the top bits of a product depend on every bit
    // of the words (the keys share their first bytes), so they pick the first slot.
    uint64_t h = (word[0] ^ (word[1] * 0xC2B2AE3D27D4EB4Fu) ^ (word[2] << 1)) * 0x9E3779B97F4A7C15u;
    for (std::size_t at = static_cast<std::size_t>(h >> shift_);; at = (at + 1) & mask_) {
      Slot& slot = slots_[at];
      if ((slot.word[0] == word[0] && slot.word[1] == word[1] && slot.word[2] == word[2]) || IsFree(slot)) return slot;
    }
  }
  long* FindLong(std::string_view key);
  void Grow();

  std::vector<Slot> slots_;
  std::size_t mask_;
  int shift_;  // 64 less the bits of the slot count
  std::size_t used_ = 0;
  ShortTextMap<long> long_keys_;
};

// Makes the row of `key` the current row of `table`, whose controlling index is
// keyed on such texts: the row remembered for it, else the row Find gives, which is
// then remembered (0 when there is none). True when the table has the key's row. A
// remembered row that cannot be read is looked up again.
bool GoToKeyRow(kit::Table& table, RowCache& rows, std::string_view key);

// Appends the table's record buffer as the row of `key` and remembers it; when the
// row could not be stored the key is remembered as having none, so that its next
// use appends afresh.
void AppendKeyRow(kit::Table& table, RowCache& rows, std::string_view key);

}  // namespace veskor
