// Changes of the index: inserts (at the leaf of the insert before when keys come in
// order), removals and key changes (inside the record's known leaf when they can),
// and the splits, borrows and merges that keep every page but the root half full.
#include <algorithm>
#include <atomic>
#include <cstring>

#include "worktables/little_endian.h"
#include "worktables/ndx_internal.h"

namespace veskor::kit {

namespace {

constexpr int kHintMissesBeforePause = 8;  // inserts that missed the last leaf in a row

}  // namespace

namespace {
// Counted by every thread that changes an index (a pass may run on a thread of its own).
struct {
  std::atomic<long> splits{0}, borrows{0}, merges{0}, known_leaf_moves{0};
} page_activity;
void Count(std::atomic<long>& counter) { counter.fetch_add(1, std::memory_order_relaxed); }
}  // namespace

PageActivity IndexPageActivity() {
  return {page_activity.splits.load(), page_activity.borrows.load(), page_activity.merges.load(),
          page_activity.known_leaf_moves.load()};
}

void Index::NoteLeaf(long recno, uint32_t leaf) {
  if (leaf_of_rec_.empty()) return;  // kept only once keys change
  if (leaf_of_rec_.size() < static_cast<size_t>(recno)) leaf_of_rec_.resize(static_cast<size_t>(recno), 0);
  leaf_of_rec_[recno - 1] = leaf;
}

void Index::Insert(long recno, const std::string& key) {
  if (file_.broken || recno < 1 || key.size() != static_cast<size_t>(key_length_)) return;
  Changed();
  TakeNextSeq(recno);
  auto k = reinterpret_cast<const uint8_t*>(key.data());
  // Keys that arrive in (nearly) ascending order land in the leaf of the insert
  // before: when the place is strictly inside it, or after the end of the last leaf,
  // and there is room, the entry goes there without a descent. Keys in random order
  // miss it nearly every time: after a run of misses it is tried only now and then.
  if (hint_.leaf != 0 && (hint_misses_ < kHintMissesBeforePause || (++hint_pause_ & 63) == 0)) {
    PageRef ref(*this, hint_.leaf);
    if (!ref.ok()) return;
    uint8_t* p = ref.data();
    int n = LeafCount(p);
    if (n > 0 && n < leaf_max_) {
      int pos = LeafLowerBound(p, k, kAfterAll, true);
      if (pos > 0 && (pos < n || hint_.rightmost)) {
        PlaceInLeaf(p, n, pos, recno, k);
        ref.Touch();
        NoteLeaf(recno, hint_.leaf);
        hint_misses_ = 0;
        return;
      }
    }
    if (hint_misses_ < kHintMissesBeforePause) hint_misses_++;
  }
  std::vector<PathStep>& path = path_;
  uint32_t leaf;
  // The new entry's sequence is above every other: it goes after every equal key.
  if (!DescendTo(k, kAfterAll, path, leaf)) return;
  uint8_t wide[2 * kPageSize];
  int n;
  int split_at = 0;
  {
    PageRef ref(*this, leaf);
    if (!ref.ok()) return;
    n = LeafCount(ref.data());
    int pos = LeafLowerBound(ref.data(), k, kAfterAll, true);
    if (n < leaf_max_) {  // room in the leaf
      PlaceInLeaf(ref.data(), n, pos, recno, k);
      ref.Touch();
      NoteLeaf(recno, leaf);
      hint_.leaf = leaf;
      hint_.rightmost = true;
      for (const PathStep& step : path) hint_.rightmost = hint_.rightmost && step.last;
      return;
    }
    hint_ = InsertHint{};  // the leaf splits
    std::memset(wide, 0, sizeof wide);
    std::memcpy(wide, ref.data(), kPageSize);
    std::memmove(Entry(wide, pos + 1), Entry(wide, pos), static_cast<size_t>(n - pos) * entry_size_);
    uint8_t* e = Entry(wide, pos);
    std::memset(e, 0, static_cast<size_t>(entry_size_));
    Put32(e + 4, static_cast<uint32_t>(recno));
    std::memcpy(e + 8, k, static_cast<size_t>(key_length_));
    n++;
    SetCount(wide, n);
    if (n <= leaf_max_) {
      std::memcpy(ref.data(), wide, kPageSize);
      ref.Touch();
      NoteLeaf(recno, leaf);
      return;
    }
    split_at = pos;
  }
  // Split: the left half stays, the right half goes to a new page.
  Count(page_activity.splits);
  int left_n = n / 2;
  uint32_t right = AllocatePage();
  NoteLeaf(recno, split_at < left_n ? leaf : right);
  {
    PageRef rref(*this, right, true);
    PageRef lref(*this, leaf);
    if (!rref.ok() || !lref.ok()) return;
    SetCount(rref.data(), n - left_n);
    std::memcpy(Entry(rref.data(), 0), Entry(wide, left_n), static_cast<size_t>(n - left_n) * entry_size_);
    std::memset(lref.data(), 0, kPageSize);
    SetCount(lref.data(), left_n);
    std::memcpy(Entry(lref.data(), 0), Entry(wide, 0), static_cast<size_t>(left_n) * entry_size_);
    rref.Touch();
    lref.Touch();
  }
  uint8_t sep[kMaxKeyLength];
  std::memcpy(sep, Entry(wide, left_n - 1) + 8, static_cast<size_t>(key_length_));
  uint32_t sep_seq = LeafSeq(wide, left_n - 1);
  InsertIntoParent(path, path.size(), sep, sep_seq, right);
}

void Index::PlaceInLeaf(uint8_t* p, int n, int pos, long recno, const uint8_t* key) {
  std::memmove(Entry(p, pos + 1), Entry(p, pos), static_cast<size_t>(n - pos) * entry_size_);
  uint8_t* e = Entry(p, pos);
  std::memset(e, 0, static_cast<size_t>(entry_size_));
  Put32(e + 4, static_cast<uint32_t>(recno));
  std::memcpy(e + 8, key, static_cast<size_t>(key_length_));
  SetCount(p, n + 1);
}

// Puts separator (key, seq) with `right_page` to its right into the parent of the
// page that split; `level` is the number of path steps above that page.
void Index::InsertIntoParent(std::vector<PathStep>& path, size_t level, const uint8_t* key, uint32_t seq,
                             uint32_t right_page) {
  if (level == 0) {
    uint32_t old_root = root_;
    uint32_t new_root = AllocatePage();
    PageRef ref(*this, new_root, true);
    if (!ref.ok()) return;
    SetCount(ref.data(), 1);
    Put32(Entry(ref.data(), 0), old_root);
    std::memcpy(Entry(ref.data(), 0) + 8, key, static_cast<size_t>(key_length_));
    Put32(Entry(ref.data(), 1), right_page);
    ref.Touch();
    sep_seq_[new_root] = {seq};
    root_ = new_root;
    height_++;
    header_dirty_ = true;
    return;
  }
  PathStep step = path[level - 1];
  uint8_t wide[2 * kPageSize] = {};
  int n;
  std::vector<uint32_t> seqs;
  {
    PageRef ref(*this, step.page);
    if (!ref.ok()) return;
    std::memcpy(wide, ref.data(), kPageSize);
    n = InnerCount(wide);
    int ci = step.child;
    std::memmove(Entry(wide, ci + 1), Entry(wide, ci), static_cast<size_t>(n + 1 - ci) * entry_size_);
    std::memcpy(Entry(wide, ci) + 8, key, static_cast<size_t>(key_length_));
    Put32(Entry(wide, ci + 1), right_page);
    n++;
    SetCount(wide, n);
    seqs = sep_seq_[step.page];
    seqs.resize(static_cast<size_t>(n - 1), 0);
    seqs.insert(seqs.begin() + ci, seq);
    if (n <= inner_max_) {
      std::memcpy(ref.data(), wide, kPageSize);
      ref.Touch();
      sep_seq_[step.page] = std::move(seqs);
      return;
    }
  }
  // Split the inner page: keys left of `mid` stay, key `mid` goes up.
  Count(page_activity.splits);
  int mid = n / 2;
  uint32_t right = AllocatePage();
  uint8_t up_key[kMaxKeyLength];
  std::memcpy(up_key, Entry(wide, mid) + 8, static_cast<size_t>(key_length_));
  uint32_t up_seq = seqs[static_cast<size_t>(mid)];
  {
    PageRef rref(*this, right, true);
    PageRef lref(*this, step.page);
    if (!rref.ok() || !lref.ok()) return;
    int right_n = n - mid - 1;
    SetCount(rref.data(), right_n);
    std::memcpy(Entry(rref.data(), 0), Entry(wide, mid + 1), static_cast<size_t>(right_n + 1) * entry_size_);
    std::memset(lref.data(), 0, kPageSize);
    SetCount(lref.data(), mid);
    std::memcpy(Entry(lref.data(), 0), Entry(wide, 0), static_cast<size_t>(mid + 1) * entry_size_);
    std::memset(Entry(lref.data(), mid) + 4, 0, static_cast<size_t>(entry_size_ - 4));
    rref.Touch();
    lref.Touch();
  }
  sep_seq_[right].assign(seqs.begin() + mid + 1, seqs.end());
  seqs.resize(static_cast<size_t>(mid));
  sep_seq_[step.page] = std::move(seqs);
  InsertIntoParent(path, level - 1, up_key, up_seq, right);
}

void Index::Remove(long recno, const std::string& key) { RemoveAndPlace(recno, key, nullptr); }

void Index::Rekey(long recno, const std::string& old_key, const std::string& new_key) {
  if (leaf_of_rec_.empty()) leaf_of_rec_.assign(std::max<size_t>(SeqSlots(), 1), 0);
  const uint8_t* place =
      new_key.size() == static_cast<size_t>(key_length_) ? reinterpret_cast<const uint8_t*>(new_key.data()) : nullptr;
  if (!RemoveAndPlace(recno, old_key, place)) Insert(recno, new_key);
}

bool Index::RemoveAndPlace(long recno, const std::string& key, const uint8_t* new_key) {
  if (file_.broken) return false;
  uint32_t seq = SeqOf(recno);
  if (seq == 0 || key.size() != static_cast<size_t>(key_length_)) return false;
  Changed();
  hint_ = InsertHint{};  // pages may merge or change their neighbours
  if (new_key && MoveInKnownLeaf(recno, new_key)) return true;
  if (file_.broken) return false;
  auto k = reinterpret_cast<const uint8_t*>(key.data());
  std::vector<PathStep>& path = path_;
  uint32_t leaf;
  if (!DescendTo(k, seq, path, leaf)) return false;
  int n;
  {
    PageRef ref(*this, leaf);
    if (!ref.ok()) return false;
    uint8_t* p = ref.data();
    n = LeafCount(p);
    int pos = LeafLowerBound(p, k, seq, false);
    if (pos >= n || static_cast<long>(Get32(Entry(p, pos) + 4)) != recno) {
      Fail(KitCode::RecordOrPageOutOfRange, "record " + std::to_string(recno) + " in " + file_.name);
      return false;
    }
    const bool was_last = pos == n - 1;
    std::memmove(Entry(p, pos), Entry(p, pos + 1), static_cast<size_t>(n - 1 - pos) * entry_size_);
    std::memset(Entry(p, n - 1), 0, static_cast<size_t>(entry_size_));
    n--;
    SetCount(p, n);
    ref.Touch();
    // The leaf's last entry left: the branch key above it becomes the new last key.
    if (was_last && n > 0) BoundLeafBy(path, Entry(p, n - 1) + 8, LeafSeq(p, n - 1));
    if (new_key) {
      // The new entry goes after every equal key, i.e. before the first greater one.
      // With an entry of at most its key before that spot in this leaf and a greater
      // one at it, the spot lies strictly inside the leaf: the last key stays.
      int at = LeafLowerBound(p, new_key, kAfterAll, true);
      if (at > 0 && at < n) {
        std::memmove(Entry(p, at + 1), Entry(p, at), static_cast<size_t>(n - at) * entry_size_);
        uint8_t* e = Entry(p, at);
        std::memset(e, 0, static_cast<size_t>(entry_size_));
        Put32(e + 4, static_cast<uint32_t>(recno));
        std::memcpy(e + 8, new_key, static_cast<size_t>(key_length_));
        SetCount(p, n + 1);
        TakeNextSeq(recno);
        NoteLeaf(recno, leaf);
        return true;
      }
    }
  }
  ClearSeq(recno);
  if (!path.empty() && n < leaf_max_ / 2) Rebalance(path, path.size(), leaf);
  return false;
}

void Index::BoundLeafBy(const std::vector<PathStep>& path, const uint8_t* key, uint32_t seq) {
  // The lowest page of the path where the leaf's subtree is not the last child holds
  // the branch key that bounds it; above the last leaf there is none.
  for (size_t level = path.size(); level-- > 0;) {
    const PathStep& step = path[level];
    if (step.last) continue;
    PageRef ref(*this, step.page);
    if (!ref.ok()) return;
    std::memcpy(Entry(ref.data(), step.child) + 8, key, static_cast<size_t>(key_length_));
    ref.Touch();
    std::vector<uint32_t>& seqs = sep_seq_[step.page];
    if (static_cast<size_t>(step.child) < seqs.size()) seqs[static_cast<size_t>(step.child)] = seq;
    return;
  }
}

uint32_t Index::RightmostLeaf() {
  if (rightmost_shape_ != shape_) {
    uint32_t page = root_;
    for (int depth = 0; depth < height_ - 1; depth++) {
      PageRef ref(*this, page);
      if (!ref.ok()) return 0;
      page = Get32(Entry(ref.data(), InnerCount(ref.data())));
    }
    rightmost_leaf_ = page;
    rightmost_shape_ = shape_;
  }
  return rightmost_leaf_;
}

bool Index::MoveInKnownLeaf(long recno, const uint8_t* new_key) {
  if (static_cast<size_t>(recno) > leaf_of_rec_.size()) return false;
  uint32_t leaf = leaf_of_rec_[recno - 1];
  // A freed page may still hold old entries: only a page of the tree counts.
  if (leaf == 0 || leaf >= file_.page_count || (leaf < page_free_.size() && page_free_[leaf])) return false;
  PageRef ref(*this, leaf);
  if (!ref.ok()) return false;
  uint8_t* p = ref.data();
  int n = LeafCount(p);
  // The record's entry (leaf entries have no left page; inner pages never match).
  int pos = 0;
  while (pos < n && (static_cast<long>(Get32(Entry(p, pos) + 4)) != recno || Get32(Entry(p, pos)) != 0)) pos++;
  if (pos == n) return false;
  // Where the new key goes once the entry is out: after every entry of at most its
  // key. Strictly inside the leaf, no separator changes and the leaf keeps its count.
  int at;
  if (CompareKeys(Entry(p, pos) + 8, new_key) <= 0) {
    // Every entry before this one is at most the new key: the place lies after it,
    // mostly within a few entries (a count that goes up by one).
    int lo = pos + 1, hi = n;
    while (lo < hi && lo < pos + 4 && CompareKeys(Entry(p, lo) + 8, new_key) <= 0) lo++;
    if (lo == pos + 4) {
      while (lo < hi) {
        int mid = (lo + hi) / 2;
        if (CompareKeys(Entry(p, mid) + 8, new_key) <= 0) {
          lo = mid + 1;
        } else {
          hi = mid;
        }
      }
    }
    at = lo;
  } else {
    at = LeafLowerBound(p, new_key, kAfterAll, true);
  }
  if (pos < at) at--;
  if (at <= 0) return false;
  // After every other entry: only the last leaf of the tree has no entries after it
  // elsewhere, and only a leaf that would not be left short by the removal takes it
  // back as Remove and Insert would.
  if (at >= n - 1 && (leaf != RightmostLeaf() || (n - 1 < leaf_max_ / 2 && height_ > 1))) return false;
  // The leaf's last entry leaving: the branch key above the leaf must change with it,
  // which needs the path of a descent (the last leaf has none).
  if (pos == n - 1 && leaf != RightmostLeaf()) return false;
  // Out at `pos` and in at `at`: only the entries between them move, by one.
  if (at >= pos) {
    std::memmove(Entry(p, pos), Entry(p, pos + 1), static_cast<size_t>(at - pos) * entry_size_);
  } else {
    std::memmove(Entry(p, at + 1), Entry(p, at), static_cast<size_t>(pos - at) * entry_size_);
  }
  uint8_t* e = Entry(p, at);
  std::memset(e, 0, static_cast<size_t>(entry_size_));
  Put32(e + 4, static_cast<uint32_t>(recno));
  std::memcpy(e + 8, new_key, static_cast<size_t>(key_length_));
  ref.Touch();
  TakeNextSeq(recno);
  Count(page_activity.known_leaf_moves);
  return true;
}

// Brings `page` (below path step `level` - 1) back to half full by borrowing from a
// sibling or merging with it; a parent left short is rebalanced in turn.
void Index::Rebalance(std::vector<PathStep>& path, size_t level, uint32_t page) {
  PathStep step = path[level - 1];
  bool leaf = level == path.size();
  int min = (leaf ? leaf_max_ : inner_max_) / 2;
  size_t E = static_cast<size_t>(entry_size_);
  PageRef pref(*this, step.page);
  PageRef nref(*this, page);
  if (!pref.ok() || !nref.ok()) return;
  uint8_t* P = pref.data();
  int pn = InnerCount(P);
  int ci = step.child;
  bool with_left = ci > 0;
  int j = with_left ? ci - 1 : ci;  // separator between the left and the right page
  uint32_t left_page = with_left ? Get32(Entry(P, ci - 1)) : page;
  uint32_t right_page = with_left ? page : Get32(Entry(P, ci + 1));
  uint32_t sibling_page = with_left ? left_page : right_page;
  PageRef sref(*this, sibling_page);
  if (!sref.ok()) return;
  uint8_t* L = with_left ? sref.data() : nref.data();
  uint8_t* R = with_left ? nref.data() : sref.data();
  int ln = leaf ? LeafCount(L) : InnerCount(L), rn = leaf ? LeafCount(R) : InnerCount(R);
  int sibling_n = with_left ? ln : rn;
  std::vector<uint32_t>& lseq = sep_seq_[left_page];
  std::vector<uint32_t>& rseq = sep_seq_[right_page];
  std::vector<uint32_t>& pseq = sep_seq_[step.page];
  pref.Touch();
  nref.Touch();
  sref.Touch();

  if (sibling_n > min) {
    Count(page_activity.borrows);
    if (leaf && with_left) {  // last of L to the front of R
      std::memmove(Entry(R, 1), Entry(R, 0), static_cast<size_t>(rn) * E);
      std::memcpy(Entry(R, 0), Entry(L, ln - 1), E);
      std::memset(Entry(L, ln - 1), 0, E);
      SetCount(L, ln - 1);
      SetCount(R, rn + 1);
      std::memcpy(Entry(P, j) + 8, Entry(L, ln - 2) + 8, static_cast<size_t>(key_length_));
      pseq[static_cast<size_t>(j)] = LeafSeq(L, ln - 2);
    } else if (leaf) {  // first of R to the end of L
      std::memcpy(Entry(L, ln), Entry(R, 0), E);
      std::memmove(Entry(R, 0), Entry(R, 1), static_cast<size_t>(rn - 1) * E);
      std::memset(Entry(R, rn - 1), 0, E);
      SetCount(L, ln + 1);
      SetCount(R, rn - 1);
      std::memcpy(Entry(P, j) + 8, Entry(L, ln) + 8, static_cast<size_t>(key_length_));
      pseq[static_cast<size_t>(j)] = LeafSeq(L, ln);
    } else if (with_left) {  // rotate right through the parent
      std::memmove(Entry(R, 1), Entry(R, 0), static_cast<size_t>(rn + 1) * E);
      std::memset(Entry(R, 0), 0, E);
      Put32(Entry(R, 0), Get32(Entry(L, ln)));
      std::memcpy(Entry(R, 0) + 8, Entry(P, j) + 8, static_cast<size_t>(key_length_));
      rseq.insert(rseq.begin(), pseq[static_cast<size_t>(j)]);
      std::memcpy(Entry(P, j) + 8, Entry(L, ln - 1) + 8, static_cast<size_t>(key_length_));
      pseq[static_cast<size_t>(j)] = lseq[static_cast<size_t>(ln - 1)];
      std::memset(Entry(L, ln), 0, E);
      std::memset(Entry(L, ln - 1) + 4, 0, E - 4);
      lseq.pop_back();
      SetCount(L, ln - 1);
      SetCount(R, rn + 1);
    } else {  // rotate left through the parent
      std::memcpy(Entry(L, ln) + 8, Entry(P, j) + 8, static_cast<size_t>(key_length_));
      lseq.push_back(pseq[static_cast<size_t>(j)]);
      std::memset(Entry(L, ln + 1), 0, E);
      Put32(Entry(L, ln + 1), Get32(Entry(R, 0)));
      std::memcpy(Entry(P, j) + 8, Entry(R, 0) + 8, static_cast<size_t>(key_length_));
      pseq[static_cast<size_t>(j)] = rseq.front();
      rseq.erase(rseq.begin());
      std::memmove(Entry(R, 0), Entry(R, 1), static_cast<size_t>(rn) * E);
      std::memset(Entry(R, rn), 0, E);
      SetCount(L, ln + 1);
      SetCount(R, rn - 1);
    }
    return;
  }

  // Merge R into L and drop separator j with the pointer to R from the parent.
  Count(page_activity.merges);
  if (leaf) {
    std::memcpy(Entry(L, ln), Entry(R, 0), static_cast<size_t>(rn) * E);
    SetCount(L, ln + rn);
  } else {
    std::memcpy(Entry(L, ln) + 8, Entry(P, j) + 8, static_cast<size_t>(key_length_));
    lseq.push_back(pseq[static_cast<size_t>(j)]);
    std::memcpy(Entry(L, ln + 1), Entry(R, 0), static_cast<size_t>(rn + 1) * E);
    lseq.insert(lseq.end(), rseq.begin(), rseq.end());
    SetCount(L, ln + 1 + rn);
  }
  Put32(Entry(P, j + 1), Get32(Entry(P, j)));
  std::memmove(Entry(P, j), Entry(P, j + 1), static_cast<size_t>(pn - j) * E);
  std::memset(Entry(P, pn), 0, E);
  pseq.erase(pseq.begin() + j);
  pn--;
  SetCount(P, pn);
  FreePage(right_page);

  if (level == 1) {
    if (pn == 0) {  // the root lost its last separator: its only child becomes the root
      uint32_t old_root = root_;
      root_ = Get32(Entry(P, 0));
      height_--;
      header_dirty_ = true;
      FreePage(old_root);
    }
  } else if (pn < inner_max_ / 2) {
    Rebalance(path, level - 1, step.page);
  }
}

}  // namespace veskor::kit
