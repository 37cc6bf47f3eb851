// Searches of the index: descents from the root, moves to the next and previous
// entry, Find with its remembered answers, and FindAll and FindFirst, which start
// from the leaf where the last listing ended when the key lies there or just after.
#include <algorithm>
#include <cstring>
#include <functional>

#include "base/short_bytes.h"
#include "worktables/little_endian.h"
#include "worktables/ndx_internal.h"

namespace veskor::kit {

namespace {

constexpr size_t kRememberedSlots = 2048;  // Find results kept between changes (a power of 2)
// Slots for the places of FindFirst's keys, in groups of kRunWays: the largest table
// holds the 64 K keys of a 16-bit counter with a third of its slots to spare, in
// about 7 MiB.
constexpr size_t kMinRunPlaces = 64;
constexpr size_t kMaxRunPlaces = 98304;
constexpr size_t kRunWays = 4;

}  // namespace

bool Index::DescendTo(const uint8_t* key, uint32_t seq, std::vector<PathStep>& path, uint32_t& leaf) {
  path.clear();
  uint32_t page = root_;
  for (int depth = 0; depth < height_ - 1; depth++) {
    PageRef ref(*this, page);
    if (!ref.ok()) return false;
    const uint8_t* p = ref.data();
    int n = InnerCount(p);
    if (n < 1 || 8 + n * entry_size_ > kPageSize) {
      Fail(KitCode::RecordOrPageOutOfRange, "page " + std::to_string(page) + " of " + file_.name);
      return false;
    }
    int lo = 0, hi = n;  // first separator >= target
    if (seq == 0 || seq == kAfterAll) {
      // Before or after every entry of the key: the sequences do not matter.
      bool after = seq == kAfterAll;
      while (lo < hi) {
        int mid = (lo + hi) / 2;
        int c = CompareKeys(Entry(p, mid) + 8, key);
        if (c > 0 || (c == 0 && !after)) {
          hi = mid;
        } else {
          lo = mid + 1;
        }
      }
    } else {
      while (lo < hi) {
        int mid = (lo + hi) / 2;
        if (Compare(Entry(p, mid) + 8, SepSeq(page, mid), key, seq) >= 0) {
          hi = mid;
        } else {
          lo = mid + 1;
        }
      }
    }
    path.push_back({page, lo, lo == n});
    page = Get32(Entry(p, lo));
  }
  leaf = page;
  return true;
}

int Index::LeafLowerBound(const uint8_t* p, const uint8_t* key, uint32_t seq, bool upper) const {
  int lo = 0, hi = LeafCount(p);
  if (seq == 0 || seq == kAfterAll) {
    // Entries carry sequences from 1 to below kAfterAll: only the key decides.
    bool after = seq == kAfterAll;
    while (lo < hi) {
      int mid = (lo + hi) / 2;
      int c = CompareKeys(Entry(p, mid) + 8, key);
      if (c < 0 || (after && c == 0)) {
        lo = mid + 1;
      } else {
        hi = mid;
      }
    }
    return lo;
  }
  while (lo < hi) {
    int mid = (lo + hi) / 2;
    int c = Compare(Entry(p, mid) + 8, LeafSeq(p, mid), key, seq);
    if (c < 0 || (upper && c == 0)) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  return lo;
}

// The leaf after (`forward`) or before the one `path` leads to in index order (0
// when there is none or a page could not be read); `path` then leads to it.
uint32_t Index::AdjacentLeaf(std::vector<PathStep>& path, bool forward) {
  // Up to the nearest page with a further (earlier) child, then down its leftmost
  // (rightmost) edge.
  size_t level = path.size();
  uint32_t page = 0;
  while (level > 0) {
    level--;
    PageRef ref(*this, path[level].page);
    if (!ref.ok()) return 0;
    if (forward ? path[level].child < InnerCount(ref.data()) : path[level].child > 0) {
      path[level].child += forward ? 1 : -1;
      page = Get32(Entry(ref.data(), path[level].child));
      break;
    }
  }
  if (page == 0) return 0;
  path.resize(level + 1);
  while (static_cast<int>(path.size()) < height_ - 1) {
    PageRef ref(*this, page);
    if (!ref.ok()) return 0;
    int child = forward ? 0 : InnerCount(ref.data());
    path.push_back({page, child});
    page = Get32(Entry(ref.data(), child));
  }
  return page;
}

// The record at `pos` of `leaf`, or the first one after it in index order.
long Index::EntryAfterPath(std::vector<PathStep>& path, uint32_t leaf, int pos) {
  for (int guard = 0; guard < 1 << 20; guard++) {
    {
      PageRef ref(*this, leaf);
      if (!ref.ok()) return 0;
      if (pos < LeafCount(ref.data())) return At(leaf, pos, Get32(Entry(ref.data(), pos) + 4));
    }
    leaf = AdjacentLeaf(path, true);
    if (leaf == 0) return 0;
    pos = 0;
  }
  return 0;
}

// The record before `pos` of `leaf` in index order.
long Index::EntryBeforePath(std::vector<PathStep>& path, uint32_t leaf, int pos) {
  for (int guard = 0; guard < 1 << 20; guard++) {
    if (pos > 0) {
      PageRef ref(*this, leaf);
      if (!ref.ok()) return 0;
      int n = LeafCount(ref.data());
      if (pos > n) pos = n;
      if (pos > 0) return At(leaf, pos - 1, Get32(Entry(ref.data(), pos - 1) + 4));
    }
    leaf = AdjacentLeaf(path, false);
    if (leaf == 0) return 0;
    PageRef ref(*this, leaf);
    if (!ref.ok()) return 0;
    pos = LeafCount(ref.data());
  }
  return 0;
}

long Index::Edge(bool last) {
  if (file_.broken) return 0;
  std::vector<PathStep>& path = path_;
  path.clear();
  uint32_t page = root_;
  while (static_cast<int>(path.size()) < height_ - 1) {
    PageRef ref(*this, page);
    if (!ref.ok()) return 0;
    int i = last ? InnerCount(ref.data()) : 0;
    path.push_back({page, i});
    page = Get32(Entry(ref.data(), i));
  }
  if (!last) return EntryAfterPath(path, page, 0);
  PageRef ref(*this, page);
  if (!ref.ok()) return 0;
  return EntryBeforePath(path, page, LeafCount(ref.data()));
}

long Index::First() {
  if (file_.broken) return 0;
  if (first_.recno < 0) {
    first_.recno = Edge(false);
    if (cursor_.recno == first_.recno) first_ = cursor_;
  }
  cursor_ = first_;
  return first_.recno;
}
long Index::Last() {
  if (file_.broken) return 0;
  if (last_.recno < 0) {
    last_.recno = Edge(true);
    if (cursor_.recno == last_.recno) last_ = cursor_;
  }
  cursor_ = last_;
  return last_.recno;
}

long Index::At(uint32_t leaf, int pos, long recno) {
  cursor_ = Cursor{leaf, pos, recno};
  return recno;
}

long Index::Next(long recno, const std::string& key) {
  if (file_.broken || recno < 1) return 0;
  uint32_t seq = SeqOf(recno);
  if (seq == 0) seq = kAfterAll;
  auto k = reinterpret_cast<const uint8_t*>(key.data());
  // The entry given is where the last answer left it: its successor in the same
  // leaf is the answer (a leaf's entries are neighbours in index order).
  if (cursor_.recno == recno && cursor_.leaf != 0 && seq != kAfterAll && key.size() == size_t(key_length_)) {
    PageRef ref(*this, cursor_.leaf);
    if (!ref.ok()) return 0;
    const uint8_t* p = ref.data();
    int n = LeafCount(p);
    int pos = cursor_.pos;
    if (pos + 1 < n && Get32(Entry(p, pos)) == 0 && static_cast<long>(Get32(Entry(p, pos) + 4)) == recno &&
        CompareKeys(Entry(p, pos) + 8, k) == 0)
      return At(cursor_.leaf, pos + 1, Get32(Entry(p, pos + 1) + 4));
  }
  std::vector<PathStep>& path = path_;
  uint32_t leaf;
  int pos;
  if (!DescendToBound(k, seq, true, leaf, pos)) return 0;
  return EntryAfterPath(path, leaf, pos);
}

bool Index::DescendToBound(const uint8_t* key, uint32_t seq, bool upper, uint32_t& leaf, int& pos) {
  if (!DescendTo(key, seq, path_, leaf)) return false;
  PageRef ref(*this, leaf);
  if (!ref.ok()) return false;
  pos = LeafLowerBound(ref.data(), key, seq, upper);
  return true;
}

long Index::Previous(long recno, const std::string& key) {
  if (file_.broken || recno < 1) return 0;
  uint32_t seq = SeqOf(recno);
  auto k = reinterpret_cast<const uint8_t*>(key.data());
  std::vector<PathStep>& path = path_;
  uint32_t leaf;
  int pos;
  if (!DescendToBound(k, seq, false, leaf, pos)) return 0;
  return EntryBeforePath(path, leaf, pos);
}

// A hash of the key's bytes, eight at a time (keys are short and of one length).
uint64_t Index::HashKey(const uint8_t* key) const {
  uint64_t h = 0x9E3779B97F4A7C15u;
  size_t n = static_cast<size_t>(key_length_);
  for (; n >= 8; n -= 8, key += 8) {
    uint64_t w;
    std::memcpy(&w, key, 8);
    h = (h ^ w) * 0xFF51AFD7ED558CCDu;
    h ^= h >> 32;
  }
  for (; n > 0; n--, key++) h = (h ^ *key) * 0x100000001B3u;
  return h ^ (h >> 29);
}

long Index::Find(const std::string& key) {
  if (file_.broken || key.size() != static_cast<size_t>(key_length_)) return 0;
  auto k = reinterpret_cast<const uint8_t*>(key.data());
  uint64_t hash = HashKey(k);
  if (found_.empty()) {
    found_.resize(kRememberedSlots);
    found_keys_.assign(kRememberedSlots * size_t(key_length_), '\0');
  }
  size_t at = hash & (kRememberedSlots - 1);
  Remembered& slot = found_[at];
  char* slot_key = found_keys_.data() + at * size_t(key_length_);
  if (slot.generation == generation_ && slot.hash == hash && SameBytes(slot_key, key.data(), key.size())) {
    cursor_ = slot.at;
    return cursor_.recno;
  }
  cursor_ = Cursor{};
  long recno = FindInTree(key);
  if (!file_.broken) {
    slot.generation = generation_;
    slot.hash = hash;
    MoveBytes(slot_key, key.data(), key.size());
    slot.at = recno == cursor_.recno ? cursor_ : Cursor{0, 0, recno};
  }
  return recno;
}

long Index::FindAll(const std::string& key, std::vector<uint32_t>& records) {
  if (file_.broken || key.size() != static_cast<size_t>(key_length_)) return 0;
  auto k = reinterpret_cast<const uint8_t*>(key.data());
  std::vector<PathStep>& path = path_;
  uint32_t leaf = FingerLeaf(k, path);
  if (leaf == 0 && !DescendTo(k, 0, path, leaf)) return 0;
  long found = 0;
  for (int guard = 0, pos = -1; guard < 1 << 20; guard++, pos = 0) {
    {
      PageRef ref(*this, leaf);
      if (!ref.ok()) return found;
      const uint8_t* p = ref.data();
      const int n = LeafCount(p);
      if (pos < 0) pos = LeafLowerBound(p, k, 0, false);
      for (; pos < n; pos++) {
        if (!EqualKeys(Entry(p, pos) + 8, k)) {
          finger_path_ = path;
          finger_leaf_ = leaf;
          finger_shape_ = shape_;
          return found;
        }
        records.push_back(Get32(Entry(p, pos) + 4));
        found++;
      }
    }
    leaf = AdjacentLeaf(path, true);
    if (leaf == 0) {
      finger_leaf_ = 0;  // the path was used up
      return found;
    }
  }
  return found;
}

void Index::RunGroups(uint64_t hash, size_t group[2]) const {
  const uint64_t groups = run_places_.size() / kRunWays;
  const uint64_t other = (hash ^ (hash >> 31)) * 0xD6E8FEB86659FD93u;
  group[0] = static_cast<size_t>(((hash >> 32) * groups) >> 32) * kRunWays;
  group[1] = static_cast<size_t>(((other >> 32) * groups) >> 32) * kRunWays;
}

void Index::PrefetchFirst(const std::string& key) const {
  if (run_places_.empty() || key.size() != static_cast<size_t>(key_length_)) return;
  size_t group[2];
  RunGroups(HashKey(reinterpret_cast<const uint8_t*>(key.data())), group);
  for (const size_t first : group) {
    __builtin_prefetch(&run_tags_[first]);
    __builtin_prefetch(run_keys_.data() + first * key.size());
    for (size_t i = first; i < first + kRunWays; i++) __builtin_prefetch(&run_places_[i]);
  }
}

long Index::FindFirst(const std::string& key, const std::function<bool(uint32_t)>& passed) {
  if (file_.broken || key.size() != static_cast<size_t>(key_length_)) return 0;
  auto k = reinterpret_cast<const uint8_t*>(key.data());
  const size_t length = static_cast<size_t>(key_length_);
  if (run_places_.empty()) {
    // A slot for every leaf or so, within bounds: a small index needs few.
    size_t slots = kMinRunPlaces;
    while (slots < kMaxRunPlaces && slots < 2 * size_t(file_.page_count)) slots *= 2;
    slots = std::min(slots, kMaxRunPlaces);
    run_places_.resize(slots);
    run_keys_.assign(slots * length, '\0');
    run_tags_.assign(slots, 0);
  }
  // Its slot: of two groups of kRunWays that the key's hash picks, the one with the
  // key, else an empty one or the one used longest ago. Two choices leave few keys
  // without a slot of their own even with the slots three quarters full.
  const uint64_t hash = HashKey(k);
  size_t group[2];
  RunGroups(hash, group);
  const uint8_t tag = static_cast<uint8_t>(1 + hash % 255);  // the groups come from the high bits
  auto holds = [&](size_t i) {
    return run_tags_[i] == tag && run_places_[i].generation == RunGeneration() &&
           SameBytes(run_keys_.data() + i * length, key.data(), length);
  };
  size_t at = group[0];
  bool known = false;
  for (size_t g = 0; g < 2 && !known; g++) {
    for (size_t i = group[g]; i < group[g] + kRunWays && !known; i++) {
      if (holds(i)) {
        at = i;
        known = true;
      }
    }
  }
  if (!known) {
    // No place for the key: an empty slot of its groups or the one used longest ago.
    for (size_t g = 0; g < 2; g++) {
      for (size_t i = group[g]; i < group[g] + kRunWays; i++) {
        if (run_places_[at].generation == RunGeneration() &&
            (run_places_[i].generation != RunGeneration() || run_places_[i].used < run_places_[at].used))
          at = i;
      }
    }
  }
  RunPlace& place = run_places_[at];
  place.used = ++run_clock_;
  char* place_key = run_keys_.data() + at * length;
  // The keys' runs lie here and there in the index: single pages, never their runs.
  struct Alone {
    IndexPageCache& cache;
    explicit Alone(IndexPageCache& c) : cache(c) { cache.SetReadAlone(true); }
    ~Alone() { cache.SetReadAlone(false); }
  } alone(cache_);
  if (known && (place.before == 0 || passed(place.before))) {
    // Every entry of the run up to `before` is passed: on from the records noted.
    for (; place.taken < place.count; place.taken++) {
      const uint32_t recno = place.records[place.taken];
      if (!passed(recno)) return recno;
      place.before = recno;
    }
    if (place.ended) return 0;
    const long recno = ContinueRun(k, place, passed);
    if (recno >= 0) return recno;
  }
  MoveBytes(place_key, key.data(), length);
  run_tags_[at] = tag;
  place.generation = 0;
  std::vector<PathStep>& path = path_;
  uint32_t leaf = FingerLeaf(k, path);
  if (leaf == 0 && !DescendTo(k, 0, path, leaf)) return 0;
  return FirstNotPassed(k, path, leaf, -1, 0, passed, place);
}

long Index::ContinueRun(const uint8_t* k, RunPlace& place, const std::function<bool(uint32_t)>& passed) {
  // The entries after the records noted, from where they lie in the leaf; past its
  // end, a descent to the entry after the last passed one finds the next leaf.
  {
    PageRef ref(*this, place.leaf);
    if (!ref.ok()) return 0;
    const uint8_t* p = ref.data();
    const int n = LeafCount(p);
    int pos = place.pos;
    if (pos > n || (pos > 0 && Get32(Entry(p, pos - 1) + 4) != place.before)) return -1;
    for (; pos < n; pos++) {
      const uint8_t* e = Entry(p, pos);
      if (!EqualKeys(e + 8, k)) {
        place.ended = true;
        return 0;
      }
      const uint32_t recno = Get32(e + 4);
      if (!passed(recno)) {
        const uint32_t next_leaf = place.next_leaf;
        NotePlace(place, p, place.leaf, pos, place.before, k, nullptr);
        place.next_leaf = next_leaf;  // the same leaf
        return recno;
      }
      place.before = recno;
    }
  }
  if (place.next_leaf != 0) {
    // The run goes on in the next leaf, found when the place was noted.
    RunPlace next = place;
    next.leaf = place.next_leaf;
    next.next_leaf = 0;
    next.pos = 0;
    place = next;
    return ContinueRun(k, place, passed);
  }
  const uint32_t seq = SeqOf(place.before);
  if (seq == 0) return -1;
  std::vector<PathStep>& path = path_;
  uint32_t leaf;
  int from;
  if (!DescendToBound(k, seq, true, leaf, from)) return 0;
  return FirstNotPassed(k, path, leaf, from, place.before, passed, place);
}

long Index::FirstNotPassed(const uint8_t* k, std::vector<PathStep>& path, uint32_t leaf, int from, uint32_t before,
                           const std::function<bool(uint32_t)>& passed, RunPlace& place) {
  place.generation = 0;
  for (int guard = 0; guard < 1 << 20; guard++, from = 0) {
    {
      PageRef ref(*this, leaf);
      if (!ref.ok()) return 0;
      const uint8_t* p = ref.data();
      const int n = LeafCount(p);
      if (from < 0) from = LeafLowerBound(p, k, 0, false);
      // The entries from `from` on that have the key and are passed come first:
      // the first one that is not, by halves.
      auto skipped = [&](int i) { return EqualKeys(Entry(p, i) + 8, k) && passed(Get32(Entry(p, i) + 4)); };
      int lo = from, hi = n;
      if (lo < hi && skipped(hi - 1)) lo = hi;  // the whole leaf: on to the next
      while (lo < hi) {
        const int mid = lo + (hi - lo) / 2;
        if (skipped(mid))
          lo = mid + 1;
        else
          hi = mid;
      }
      if (lo > from) before = Get32(Entry(p, lo - 1) + 4);
      if (lo < n) {
        finger_path_ = path;
        finger_leaf_ = leaf;
        finger_shape_ = shape_;
        NotePlace(place, p, leaf, lo, before, k, &path);
        return place.count > 0 ? static_cast<long>(place.records[0]) : 0;
      }
    }
    leaf = AdjacentLeaf(path, true);  // every entry of the leaf from `from` on was passed
    if (leaf == 0) {
      finger_leaf_ = 0;  // the path was used up
      if (!file_.broken) {
        NotePlace(place, nullptr, 0, 0, before, k, nullptr);
        place.ended = true;
      }
      return 0;
    }
  }
  return 0;
}

void Index::NotePlace(RunPlace& place, const uint8_t* p, uint32_t leaf, int pos, uint32_t before, const uint8_t* k,
                      const std::vector<PathStep>* path) {
  place.generation = RunGeneration();
  place.before = before;
  place.taken = place.count = 0;
  place.ended = false;
  place.leaf = leaf;
  place.next_leaf = 0;
  place.pos = 0;
  if (!p) return;
  const int n = LeafCount(p);
  for (; pos < n && place.count < kRunRecords; pos++) {
    const uint8_t* e = Entry(p, pos);
    if (!EqualKeys(e + 8, k)) {
      place.ended = true;
      break;
    }
    place.records[place.count++] = Get32(e + 4);
  }
  place.pos = static_cast<uint16_t>(pos);
  if (pos == n && path && !path->empty()) {
    // The run may go on in the next leaf: its number now, while the parent that
    // names it is at hand (it was just read on the way down).
    const PathStep& step = path->back();
    PageRef parent(*this, step.page);
    if (parent.ok() && step.child < InnerCount(parent.data()))
      place.next_leaf = Get32(Entry(parent.data(), step.child + 1));
  }
}

uint32_t Index::FingerLeaf(const uint8_t* key, std::vector<PathStep>& path) {
  if (finger_leaf_ == 0 || finger_shape_ != shape_) return 0;
  // The first and last keys of `leaf` against `key`; false when it has none.
  auto ends = [&](uint32_t leaf, int& first, int& last) {
    PageRef ref(*this, leaf);
    if (!ref.ok()) return false;
    const int n = LeafCount(ref.data());
    if (n == 0) return false;
    first = CompareKeys(Entry(ref.data(), 0) + 8, key);
    last = CompareKeys(Entry(ref.data(), n - 1) + 8, key);
    return true;
  };
  path = finger_path_;
  int first, last;
  if (!ends(finger_leaf_, first, last)) return 0;
  if (first < 0 && last >= 0) return finger_leaf_;  // the run starts inside the leaf
  // Every key of the leaf, and of the leaves before it, lies below: the run starts in
  // the first of the next few leaves that reaches the key (keys asked for in rising
  // order often pass over a few that nobody asks for). Further on, a descent is cheaper.
  for (int step = 0; last < 0 && step < 4; step++) {
    const uint32_t next = AdjacentLeaf(path, true);
    if (next == 0 || !ends(next, first, last)) return 0;
    if (last >= 0) return next;
  }
  if (last < 0) return 0;
  if (first == 0 && !path.empty() && path.back().child > 0) {
    // The leaf starts with the key: the run starts there unless the leaf before
    // ends with it too. That leaf is asked only when it has the same parent and is
    // cached (it mostly is: the last listing came through it); else the search
    // descends.
    std::vector<PathStep>& back = finger_back_;
    back = path;
    const uint32_t before = AdjacentLeaf(back, false);
    if (before == 0) return finger_leaf_;
    if (cache_.Holds(before) && ends(before, first, last) && last < 0) return finger_leaf_;
  }
  return 0;
}

long Index::FindInTree(const std::string& key) {
  auto k = reinterpret_cast<const uint8_t*>(key.data());
  std::vector<PathStep>& path = path_;
  uint32_t leaf;
  if (!DescendTo(k, 0, path, leaf)) return 0;
  int pos;
  {
    PageRef ref(*this, leaf);
    if (!ref.ok()) return 0;
    pos = LeafLowerBound(ref.data(), k, 0, false);
    if (pos < LeafCount(ref.data())) {
      const uint8_t* e = Entry(ref.data(), pos);
      return CompareKeys(e + 8, k) == 0 ? At(leaf, pos, Get32(e + 4)) : 0;
    }
  }
  // Every entry of this leaf is below the key: the first one after them decides.
  long recno = EntryAfterPath(path, leaf, pos);
  if (recno == 0) return 0;
  // EntryAfterPath leaves `path` and the leaf at the found entry; read its key there.
  uint32_t found_leaf = leaf;
  if (!path.empty()) {
    PageRef parent(*this, path.back().page);
    if (!parent.ok()) return 0;
    found_leaf = Get32(Entry(parent.data(), path.back().child));
  }
  PageRef ref(*this, found_leaf);
  if (!ref.ok()) return 0;
  const uint8_t* p = ref.data();
  int n = LeafCount(p);
  for (int i = 0; i < n; i++) {
    if (static_cast<long>(Get32(Entry(p, i) + 4)) == recno) return CompareKeys(Entry(p, i) + 8, k) == 0 ? recno : 0;
  }
  return 0;
}

}  // namespace veskor::kit
