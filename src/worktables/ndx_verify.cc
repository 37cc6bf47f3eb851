// The check of a whole index: order of keys and sequences within their parents'
// bounds, every separator the last key of its left subtree, fill of pages, one depth
// for all leaves, one entry per indexed record.
#include <string>
#include <vector>

#include "worktables/little_endian.h"
#include "worktables/ndx_internal.h"

namespace veskor::kit {

// Walks the tree from the root, depth first and left to right, and returns the first fault met as
// text, or an empty string when there is none. VerifyPage hands key bounds down to the children
// and passes the last entry of each subtree back up, while the page marks and the entry total are
// shared by the whole walk. That total is compared with the indexed records at the end.
std::string Index::Verify() {
  if (file_.broken) return "index failed earlier";
  std::vector<bool> seen(file_.page_count, false);
  long entries = 0;
  Bound none, last;
  std::string why = VerifyPage(root_, 0, none, none, entries, seen, last);
  if (!why.empty()) return why;
  long indexed = IndexedCount();
  if (entries != indexed) return std::to_string(entries) + " entries for " + std::to_string(indexed) + " records";
  return "";
}

// Entries must lie above low and up to and including high, since a separator equals the last entry
// of the subtree to its left; a bound that is not set does not limit.
std::string Index::VerifyPage(uint32_t page, int depth, const Bound& low, const Bound& high, long& entries,
                              std::vector<bool>& seen, Bound& last) {
  std::string at = "page " + std::to_string(page) + ": ";
  if (page < 1 || page >= file_.page_count || seen[page]) return at + "bad or repeated page number";
  // Marked before its children are visited, so a page linked twice, or from below itself, ends the
  // walk.
  seen[page] = true;
  PageRef ref(*this, page);
  if (!ref.ok()) return at + "unreadable";
  const uint8_t* p = ref.data();
  uint32_t stored = Get32(p);
  // Compared while unsigned: a stored 4294967295 would become -1 as an int and pass an upper
  // limit.
  if (stored > uint32_t(leaf_max_)) return at + "count " + std::to_string(stored);
  int n = static_cast<int>(stored);
  bool leaf = depth == height_ - 1;
  bool root = depth == 0;
  auto within = [&](const uint8_t* key, uint32_t seq) {
    if (low.set && Compare(key, seq, reinterpret_cast<const uint8_t*>(low.key.data()), low.seq) <= 0) return false;
    if (high.set && Compare(key, seq, reinterpret_cast<const uint8_t*>(high.key.data()), high.seq) > 0) return false;
    return true;
  };
  if (leaf) {
    if (n > leaf_max_ || (!root && n < leaf_max_ / 2)) return at + "leaf holds " + std::to_string(n);
    for (int i = 0; i < n; i++) {
      const uint8_t* e = Entry(p, i);
      uint32_t recno = Get32(e + 4);
      if (Get32(e) != 0 || recno < 1 || recno > SeqSlots()) return at + "bad leaf entry";
      uint32_t seq = SeqOf(recno);
      if (seq == 0) return at + "record " + std::to_string(recno) + " not marked as indexed";
      if (!within(e + 8, seq)) return at + "entry out of its parent's bounds";
      if (i > 0 && Compare(Entry(p, i - 1) + 8, LeafSeq(p, i - 1), e + 8, seq) >= 0) return at + "entries out of order";
    }
    entries += n;
    last =
        n > 0 ? Bound{true,
                      std::string(reinterpret_cast<const char*>(Entry(p, n - 1) + 8), static_cast<size_t>(key_length_)),
                      LeafSeq(p, n - 1)}
              : Bound{};
    return "";
  }
  if (n < 1 || n > inner_max_ || (!root && n < inner_max_ / 2)) return at + "inner page holds " + std::to_string(n);
  if (sep_seq_.Size(page) != static_cast<size_t>(n)) return at + "separator sequences lost";
  // The n separators part n + 1 children: with n = 2, child 0 lies in (low, sep 0], child 1 in
  // (sep 0, sep 1] and child 2 in (sep 1, high].
  for (int i = 0; i <= n; i++) {
    const uint8_t* e = Entry(p, i);
    if (Get32(e + 4) != 0 || Get32(e) == 0) return at + "bad inner entry";
    if (i < n && !within(e + 8, SepSeq(page, i))) return at + "separator out of bounds";
    Bound lo =
        i == 0
            ? low
            : Bound{true,
                    std::string(reinterpret_cast<const char*>(Entry(p, i - 1) + 8), static_cast<size_t>(key_length_)),
                    SepSeq(page, i - 1)};
    Bound hi = i == n ? high
                      : Bound{true, std::string(reinterpret_cast<const char*>(e + 8), static_cast<size_t>(key_length_)),
                              SepSeq(page, i)};
    Bound child_last;
    std::string why = VerifyPage(Get32(e), depth + 1, lo, hi, entries, seen, child_last);
    if (!why.empty()) return why;
    if (i < n && (!child_last.set || child_last.key != hi.key || child_last.seq != hi.seq))
      return at + "separator " + std::to_string(i) + " is not the last key of its child";
    // The last child has no separator in this page; its last entry goes up, to be compared with a
    // separator of a page above.
    if (i == n) last = child_last;
  }
  return "";
}

}  // namespace veskor::kit
