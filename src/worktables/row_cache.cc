// The row cache's table of keys and the two table steps that use it.
#include "worktables/row_cache.h"

namespace veskor {

// Remembers which row a key led to, so that GoToKeyRow can skip the index search and AppendKeyRow
// can note a new row. Row 0 stands for a key known to have none, a null pointer from Find for one
// not looked up yet. Slots, mask and shift change together: with 64 slots the top 6 hash bits pick
// the first.
RowCache::RowCache() : slots_(64), mask_(63), shift_(64 - 6) {}

void RowCache::ToWords(std::string_view key, Words& word) {
  word[0] = word[1] = word[2] = 0;
  std::memcpy(word, key.data(), key.size());
  // The size plus one keeps the last word of an empty key from being 0, the mark of a free slot.
  word[2] |= static_cast<uint64_t>(key.size() + 1) << 56;  // byte 23: never a key byte
}

long* RowCache::FindLong(std::string_view key) {
  auto found = long_keys_.find(key);
  return found == long_keys_.end() ? nullptr : &found->second;
}

void RowCache::Grow() {
  std::vector<Slot> old(slots_.size() * 2);
  old.swap(slots_);
  mask_ = slots_.size() - 1;
  --shift_;
  for (const Slot& slot : old)
    if (!IsFree(slot)) Probe(slot.word) = slot;
}

long& RowCache::Add(std::string_view key, long row) {
  if (key.size() > kMaxInline) return long_keys_.emplace(key, row).first->second;
  // Grown before the probe, because growth moves the slots; with 64 of them the 33rd key doubles
  // the table.
  if (2 * (used_ + 1) > slots_.size()) Grow();  // at most half full: short probes
  Words word;
  ToWords(key, word);
  Slot& slot = Probe(word);
  if (IsFree(slot)) {
    std::memcpy(slot.word, word, sizeof word);
    ++used_;
  }
  slot.row = row;
  return slot.row;
}

void RowCache::Set(std::string_view key, long row) {
  if (long* known = Find(key))
    *known = row;
  else
    Add(key, row);
}

bool GoToKeyRow(kit::Table& table, RowCache& rows, std::string_view key) {
  long* known = rows.Find(key);
  if (known != nullptr) {
    if (*known == 0) return false;
    table.Go(*known);
    if (table.RecNo() == *known) return true;
  }
  const long row = table.Find(key) ? table.RecNo() : 0;
  if (known != nullptr)
    *known = row;
  else
    rows.Add(key, row);
  return row != 0;
}

void AppendKeyRow(kit::Table& table, RowCache& rows, std::string_view key) {
  const long count = table.RecordCount();
  table.Append();
  // Set rather than Add, as GoToKeyRow may have remembered 0 for this key.
  rows.Set(key, table.RecordCount() == count + 1 ? table.RecNo() : 0);
}

}  // namespace veskor
