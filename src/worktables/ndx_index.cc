// The .NDX B+ tree. Page 0 is the header; every other page holds a 4-byte entry
// count and entries of (left page, record number, key). Leaves carry record numbers
// (left page 0); inner pages carry n separator keys (each the upper bound of its
// left subtree) and n + 1 page pointers, record number 0. Builds sort the keys in
// bounded chunks, merge them and fill the pages bottom-up; changes go through the
// page cache and split, borrow or merge pages so every page but the root stays half full.
#include "worktables/ndx_index.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <numeric>
#include <queue>

#include "platform/files.h"
#include "base/text_ops.h"
#include "base/day_numbers.h"
#include "base/short_bytes.h"
#include "worktables/little_endian.h"

namespace veskor::kit {

namespace {

// Index pages held in memory: every index may hold cache_floor_pages, and more while
// all open indexes together hold fewer than cache_budget_pages.
size_t cache_floor_pages = kIndexCacheFloorPages;
size_t cache_budget_pages = kIndexCacheBudgetPages;
// Atomic: an index may be built on another thread while the others are in use.
std::atomic<size_t> cache_pages_in_use{0};
// A page read into a cache with room comes in with the pages around it (the aligned
// run of this many) that are not cached yet, in one read: a tree read from its file
// costs a read per run instead of one per page.
constexpr uint32_t kReadAheadPages = 64;
constexpr int kMaxDepth = 64;
constexpr uint32_t kAfterAll = UINT32_MAX;  // a search sequence after every entry of its key
constexpr int kHintMissesBeforePause = 8;  // inserts that missed the last leaf in a row
constexpr size_t kRememberedSlots = 2048;   // Find results kept between changes (a power of 2)
size_t sort_chunk_bytes = kSortChunkBytes;  // keys held in memory at once while building

// memcmp's order of two byte strings (negative, zero or positive), eight bytes at a
// time: keys are short, and a call into the library costs more than the compare.
int CompareBytes(const uint8_t* a, const uint8_t* b, size_t n) {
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

// A numeric field's text as a number: blanks around it, an optional sign, digits
// with an optional decimal point. A blank field is 0.
bool NumberOf(std::string_view text, double& value) {
  std::string t = Trim(text);
  value = 0;
  if (t.empty()) return true;
  size_t i = 0;
  if (t[i] == '+' || t[i] == '-') i++;
  bool digits = false, point = false;
  for (; i < t.size(); i++) {
    if (t[i] >= '0' && t[i] <= '9') {
      digits = true;
    } else if (t[i] == '.' && !point) {
      point = true;
    } else {
      return false;
    }
  }
  if (!digits) return false;
  value = std::strtod(t.c_str(), nullptr);
  return true;
}

}  // namespace

PageActivity& IndexPageActivity() {
  static PageActivity activity;
  return activity;
}

namespace {
std::atomic<long> file_reads{0};  // atomic: an index may be built on another thread
}  // namespace
long IndexFileReads() { return file_reads; }

void SetSortChunkBytes(size_t bytes) { sort_chunk_bytes = bytes < 64 ? 64 : bytes; }

void SetIndexCache(size_t floor_pages, size_t budget_pages) {
  cache_floor_pages = std::max<size_t>(floor_pages, 8);
  cache_budget_pages = budget_pages;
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

// ---- page layout -----------------------------------------------------------

#define ENTRY(p, i) ((p) + 4 + static_cast<size_t>(i) * entry_size_)

// Entry counts as stored, limited to what a page of its kind can hold, so that a
// damaged count never leads outside the page.
int Index::LeafCount(const uint8_t* page) const { return static_cast<int>(std::min<uint32_t>(Get32(page), uint32_t(leaf_max_))); }
int Index::InnerCount(const uint8_t* page) const { return static_cast<int>(std::min<uint32_t>(Get32(page), uint32_t(inner_max_))); }
static void SetCount(uint8_t* page, int n) { Put32(page, static_cast<uint32_t>(n)); }

Index::Index(const std::string& file_name, const KeyField& key, KitErrors& errors)
    : file_name_(file_name), key_(key), errors_(errors) {}

Index::~Index() {
  if (fd_ >= 0) Close();
  cache_pages_in_use -= slots_.size();
}

bool Index::SetUpKey() {
  if (key_.type == 'N' || key_.type == 'D' || key_.type == 'F') {
    key_type_ = 1;
    key_length_ = 8;
  } else {
    key_type_ = 0;
    key_length_ = std::min(key_.width, kMaxKeyLength);
  }
  entry_size_ = (key_length_ + 8 + 3) / 4 * 4;
  leaf_max_ = (kPageSize - 4) / entry_size_;
  inner_max_ = leaf_max_ - 1;  // n keys and n + 1 full entries fit the page
  return key_length_ > 0;
}

void Index::Fail(int number, const std::string& detail) {
  if (!broken_) errors_.KitError(number, detail);
  broken_ = true;
}

bool Index::WriteHeader() {
  uint8_t h[kPageSize] = {};
  Put32(h + 0, root_);
  Put32(h + 4, page_count_);
  Put16(h + 12, static_cast<uint16_t>(key_length_));
  Put16(h + 14, static_cast<uint16_t>(leaf_max_));
  Put16(h + 16, static_cast<uint16_t>(key_type_));
  Put16(h + 18, static_cast<uint16_t>(entry_size_));
  h[23] = 0;  // not unique
  std::string expr = key_.name.substr(0, 100);
  std::memcpy(h + 24, expr.data(), expr.size());
  if (!platform::WriteFullyAt(fd_, 0, h, sizeof h)) {
    Fail(errno, file_name_);
    return false;
  }
  header_dirty_ = false;
  return true;
}

bool Index::ReadHeader(const std::vector<KeyField>& fields) {
  uint8_t h[kPageSize];
  if (!platform::ReadFullyAt(fd_, 0, h, sizeof h)) {
    Fail(100, "header of " + file_name_);
    return false;
  }
  root_ = Get32(h);
  page_count_ = Get32(h + 4);
  int key_length = Get16(h + 12);
  int key_type = Get16(h + 16);
  int entry_size = Get16(h + 18);
  std::string expr(reinterpret_cast<const char*>(h + 24), strnlen(reinterpret_cast<const char*>(h + 24), 100));
  expr = UpperCase(Trim(expr));
  const KeyField* field = nullptr;
  for (const KeyField& f : fields) {
    if (UpperCase(f.name) == expr) {
      field = &f;
      break;
    }
  }
  if (!field) {
    Fail(601, expr + " in " + file_name_);
    return false;
  }
  key_ = *field;
  SetUpKey();
  off_t size = lseek(fd_, 0, SEEK_END);
  if (key_length != key_length_ || key_type != key_type_ || entry_size != entry_size_ || size < 0 ||
      page_count_ < 2 || root_ < 1 || root_ >= page_count_ ||
      static_cast<uint64_t>(size) < uint64_t(page_count_) * kPageSize) {
    Fail(100, "header of " + file_name_);
    return false;
  }
  return true;
}

// ---- page cache ------------------------------------------------------------

uint8_t* Index::Pin(uint32_t page, bool fresh, Slot*& pinned) {
  if (broken_) return nullptr;
  if (page < 1 || page >= page_count_) {
    Fail(100, "page " + std::to_string(page) + " of " + file_name_);
    return nullptr;
  }
  if (slot_of_page_.size() < page_count_) slot_of_page_.resize(page_count_, nullptr);
  if (Slot* found = slot_of_page_[page]) {
    Slot& slot = *found;
    slot.referenced = true;
    slot.pins++;
    if (fresh) {
      std::memset(slot.data, 0, kPageSize);
      slot.dirty = true;
    }
    pinned = found;
    return slot.data;
  }
  int victim = -1;
  const bool room = CacheRoom() > 0;
  if (room) {
    victim = static_cast<int>(slots_.size());
    slots_.emplace_back();
    cache_pages_in_use++;
  } else {
    // The clock: the hand passes over pinned slots and takes the first unpinned one
    // not used since it last came by (two rounds find one unless all are pinned).
    for (size_t step = 0; step < 2 * slots_.size(); step++) {
      Slot& at = slots_[hand_];
      size_t here = hand_;
      hand_ = (hand_ + 1) % slots_.size();
      if (at.pins > 0) continue;
      if (at.referenced) {
        at.referenced = false;
        continue;
      }
      victim = static_cast<int>(here);
      break;
    }
    if (victim < 0) {
      Fail(100, "page cache of " + file_name_);
      return nullptr;
    }
    Slot& old = slots_[size_t(victim)];
    if (old.dirty && !WriteSlot(old)) return nullptr;
    slot_of_page_[old.page] = nullptr;
  }
  Slot& slot = slots_[size_t(victim)];
  slot.referenced = true;
  slot.page = page;
  slot.pins = 1;
  slot.dirty = fresh;
  slot_of_page_[page] = &slot;
  if (fresh) {
    std::memset(slot.data, 0, kPageSize);
  } else if (!(room ? ReadAround(page, slot) : ReadStaged(page, slot)) &&
             (file_reads++, !platform::ReadFullyAt(fd_, uint64_t(page) * kPageSize, slot.data, kPageSize))) {
    slot_of_page_[page] = nullptr;
    slot.pins = 0;
    slot.page = 0;
    Fail(100, "page " + std::to_string(page) + " of " + file_name_);
    return nullptr;
  }
  pinned = &slot;
  return slot.data;
}

size_t Index::CacheRoom() const {
  size_t below_floor = slots_.size() < cache_floor_pages ? cache_floor_pages - slots_.size() : 0;
  size_t below_budget = cache_pages_in_use < cache_budget_pages ? cache_budget_pages - cache_pages_in_use : 0;
  return std::max(below_floor, below_budget);
}

bool Index::ReadAround(uint32_t page, Slot& slot) {
  // The pages of the run around `page` that are not cached, from the first to the last.
  const uint32_t base = page - page % kReadAheadPages;
  uint32_t first = page, end = page + 1;
  const uint32_t run_first = std::max<uint32_t>(base, 1), run_end = std::min(base + kReadAheadPages, page_count_);
  while (first > run_first && !slot_of_page_[first - 1]) first--;
  while (end < run_end && !slot_of_page_[end]) end++;
  if (end - first == 1) return false;
  // Only whole pages count; a run that does not hold the page itself is left to the
  // plain read, which reports its failure.
  const StagedRun& run = ReadRun(first, end);
  if (page - first >= run.pages) return false;
  std::memcpy(slot.data, run.bytes.data() + size_t(page - first) * kPageSize, kPageSize);
  // The others go into new slots while the cache has room, not used yet: the clock
  // takes them first.
  for (uint32_t p = first; p < first + run.pages && CacheRoom() > 0; p++) {
    if (p == page) continue;
    Slot& other = slots_.emplace_back();
    cache_pages_in_use++;
    other.page = p;
    std::memcpy(other.data, run.bytes.data() + size_t(p - first) * kPageSize, kPageSize);
    slot_of_page_[p] = &other;
  }
  return true;
}

bool Index::ReadStaged(uint32_t page, Slot& slot) {
  const StagedRun* run = nullptr;
  for (StagedRun& r : staged_) {
    if (page >= r.first && page - r.first < r.pages) {
      r.last_use = ++staged_clock_;
      run = &r;
    }
  }
  if (!run) {
    const uint32_t base = page - page % kReadAheadPages;
    const uint32_t first = std::max<uint32_t>(base, 1), end = std::min(base + kReadAheadPages, page_count_);
    if (end - first == 1) return false;
    run = &ReadRun(first, end);
    if (page - first >= run->pages) return false;
  }
  std::memcpy(slot.data, run->bytes.data() + size_t(page - run->first) * kPageSize, kPageSize);
  return true;
}

Index::StagedRun& Index::ReadRun(uint32_t first, uint32_t end) {
  // Into the run used longest ago: the other keeps the pages a walk through the
  // leaves comes back to after a look at a page elsewhere (a parent, say).
  StagedRun& run = staged_[0].last_use <= staged_[1].last_use ? staged_[0] : staged_[1];
  run.bytes.resize(size_t(end - first) * kPageSize);
  ssize_t got;
  file_reads++;
  do {
    got = pread(fd_, run.bytes.data(), run.bytes.size(), static_cast<off_t>(uint64_t(first) * kPageSize));
  } while (got < 0 && errno == EINTR);
  run.first = first;
  run.pages = got < 0 ? 0 : static_cast<uint32_t>(size_t(got) / kPageSize);
  run.last_use = ++staged_clock_;
  return run;
}

void Index::NoteWritten(uint32_t first, const uint8_t* data, size_t pages) {
  for (StagedRun& run : staged_) {
    const uint64_t from = std::max<uint64_t>(first, run.first);
    const uint64_t to = std::min<uint64_t>(uint64_t(first) + pages, uint64_t(run.first) + run.pages);
    if (from < to)
      std::memcpy(run.bytes.data() + size_t(from - run.first) * kPageSize, data + size_t(from - first) * kPageSize,
                  size_t(to - from) * kPageSize);
  }
}

void Index::ForgetStagedRuns() {
  for (StagedRun& run : staged_) run.pages = 0;
}

void Index::Unpin(Slot* pinned, bool dirty) {
  Slot& slot = *pinned;
  slot.pins--;
  if (dirty) slot.dirty = true;
}

bool Index::WriteSlot(Slot& slot) {
  if (!platform::WriteFullyAt(fd_, uint64_t(slot.page) * kPageSize, slot.data, kPageSize)) {
    ForgetStagedRuns();  // what the file holds now is not known
    Fail(errno, file_name_);
    return false;
  }
  NoteWritten(slot.page, slot.data, 1);
  slot.dirty = false;
  return true;
}

uint32_t Index::AllocatePage() {
  shape_++;
  uint32_t page;
  if (!free_pages_.empty()) {
    page = free_pages_.back();
    free_pages_.pop_back();
  } else {
    page = page_count_++;
    header_dirty_ = true;
  }
  sep_seq_.Clear(page);
  if (page < page_free_.size()) page_free_[page] = false;
  return page;
}

void Index::FreePage(uint32_t page) {
  shape_++;
  // The page stays in the file unreferenced and is reused by the next split.
  if (page < slot_of_page_.size() && slot_of_page_[page]) {
    Slot& slot = *slot_of_page_[page];
    std::memset(slot.data, 0, kPageSize);
    slot.dirty = true;
  }
  sep_seq_.Clear(page);
  if (page_free_.size() <= page) page_free_.resize(page + 1, false);
  page_free_[page] = true;
  free_pages_.push_back(page);
}

void Index::ResetSeqs(size_t slots) {
  seq_identity_ = true;
  std::vector<uint32_t>().swap(seq_of_rec_);
  seq_slots_ = slots;
  next_seq_ = 1;
}

void Index::GrowSeqs(size_t slots) {
  if (slots <= seq_slots_) return;
  seq_slots_ = slots;
  if (!seq_identity_) seq_of_rec_.resize(slots, 0);
}

uint32_t Index::TakeNextSeq(long recno) {
  GrowSeqs(static_cast<size_t>(recno));
  if (seq_identity_ && static_cast<uint64_t>(recno) != next_seq_) MaterialiseSeqs();
  uint32_t seq = next_seq_++;
  if (!seq_identity_) seq_of_rec_[static_cast<size_t>(recno) - 1] = seq;
  return seq;
}

void Index::ClearSeq(long recno) {
  if (seq_identity_) MaterialiseSeqs();
  seq_of_rec_[static_cast<size_t>(recno) - 1] = 0;
}

void Index::MaterialiseSeqs() {
  if (!seq_identity_) return;
  seq_of_rec_.assign(seq_slots_, 0);
  std::iota(seq_of_rec_.begin(), seq_of_rec_.begin() + (next_seq_ - 1), 1u);
  seq_identity_ = false;
}

long Index::IndexedCount() const {
  if (seq_identity_) return static_cast<long>(next_seq_ - 1);
  return std::count_if(seq_of_rec_.begin(), seq_of_rec_.end(), [](uint32_t s) { return s != 0; });
}

void Index::NoteLeaf(long recno, uint32_t leaf) {
  if (leaf_of_rec_.empty()) return;  // kept only once keys change
  if (leaf_of_rec_.size() < static_cast<size_t>(recno)) leaf_of_rec_.resize(static_cast<size_t>(recno), 0);
  leaf_of_rec_[recno - 1] = leaf;
}

bool Index::Flush() {
  if (fd_ < 0) return true;
  bool ok = true;
  int error = 0;
  // Changed pages in file order; neighbours go out together, up to 64 in one write.
  std::vector<Slot*> dirty;
  for (Slot& slot : slots_) {
    if (slot.page != 0 && slot.dirty) dirty.push_back(&slot);
  }
  std::sort(dirty.begin(), dirty.end(), [](const Slot* a, const Slot* b) { return a->page < b->page; });
  constexpr size_t kRun = 64;
  std::vector<uint8_t> run;
  for (size_t i = 0; i < dirty.size() && ok;) {
    size_t j = i + 1;
    while (j < dirty.size() && j - i < kRun && dirty[j]->page == dirty[j - 1]->page + 1) j++;
    run.resize((j - i) * kPageSize);
    for (size_t k = i; k < j; k++) std::memcpy(run.data() + (k - i) * kPageSize, dirty[k]->data, kPageSize);
    if (!platform::WriteFullyAt(fd_, uint64_t(dirty[i]->page) * kPageSize, run.data(), run.size())) {
      error = errno;
      ok = false;
      ForgetStagedRuns();
      break;
    }
    NoteWritten(dirty[i]->page, run.data(), j - i);
    for (size_t k = i; k < j; k++) dirty[k]->dirty = false;
    i = j;
  }
  if (ok && !WriteHeader()) {
    error = errno;
    ok = false;
  }
  if (!ok) {
    Fail(error, file_name_);
    errno = error;
  }
  return ok;
}

bool Index::Close() {
  if (fd_ < 0) return true;
  bool ok = broken_ || Flush();  // a failed index is not written to again
  int error = errno;
  if (close(fd_) != 0 && ok) {
    error = errno;
    ok = false;
    Fail(error, file_name_);
  }
  fd_ = -1;
  ForgetStagedRuns();
  errno = error;
  return ok;
}

// ---- keys and order ----------------------------------------------------------

std::string Index::KeyOf(const char* record) {
  std::string key;
  KeyInto(record, key);
  return key;
}

void Index::KeyInto(const char* record, std::string& key) {
  if (key_type_ == 0) {
    key.resize(static_cast<size_t>(key_length_));
    MoveBytes(key.data(), record + key_.offset, static_cast<size_t>(key_length_));
    return;
  }
  std::string_view text(record + key_.offset, static_cast<size_t>(key_.width));
  double value = 0;
  bool ok;
  if (key_.type == 'D') {
    ok = Trim(text).empty() || (value = DateTextToDay(text)) != 0;
  } else {
    ok = NumberOf(text, value);
  }
  if (!ok) errors_.KitError(501, key_.name);
  key.assign(8, '\0');
  std::memcpy(key.data(), &value, 8);
}

bool Index::SearchKey(std::string_view text, std::string& key) const {
  if (key_type_ == 0) {
    size_t length = static_cast<size_t>(key_length_);
    size_t used = std::min(text.size(), length);
    key.resize(length);
    MoveBytes(key.data(), text.data(), used);
    FillBlanks(key.data() + used, length - used);
    return true;
  }
  double value = 0;
  if (key_.type == 'D') {
    value = DateTextToDay(text);
    if (value == 0 && !Trim(text).empty()) return false;
  } else if (!NumberOf(text, value)) {
    return false;
  }
  key.assign(8, '\0');
  std::memcpy(key.data(), &value, 8);
  return true;
}

int Index::CompareKeys(const uint8_t* a, const uint8_t* b) const {
  if (key_type_ == 0) return CompareBytes(a, b, static_cast<size_t>(key_length_));
  double x, y;
  std::memcpy(&x, a, 8);
  std::memcpy(&y, b, 8);
  return x < y ? -1 : (x > y ? 1 : 0);
}

int Index::Compare(const uint8_t* ka, uint32_t sa, const uint8_t* kb, uint32_t sb) const {
  int c = CompareKeys(ka, kb);
  if (c != 0) return c;
  return sa < sb ? -1 : (sa > sb ? 1 : 0);
}

uint32_t Index::LeafSeq(const uint8_t* page, int i) const {
  return SeqOf(Get32(ENTRY(page, i) + 4));
}

uint32_t Index::SepSeq(uint32_t page, int i) const {
  return sep_seq_.At(page, static_cast<size_t>(i));
}

bool Index::DescendTo(const uint8_t* key, uint32_t seq, std::vector<PathStep>& path, uint32_t& leaf) {
  path.clear();
  uint32_t page = root_;
  for (int depth = 0; depth < height_ - 1; depth++) {
    PageRef ref(*this, page);
    if (!ref.ok()) return false;
    const uint8_t* p = ref.data();
    int n = InnerCount(p);
    if (n < 1 || 8 + n * entry_size_ > kPageSize) {
      Fail(100, "page " + std::to_string(page) + " of " + file_name_);
      return false;
    }
    int lo = 0, hi = n;  // first separator >= target
    if (seq == 0 || seq == kAfterAll) {
      // Before or after every entry of the key: the sequences do not matter.
      bool after = seq == kAfterAll;
      while (lo < hi) {
        int mid = (lo + hi) / 2;
        int c = CompareKeys(ENTRY(p, mid) + 8, key);
        if (c > 0 || (c == 0 && !after)) {
          hi = mid;
        } else {
          lo = mid + 1;
        }
      }
    } else {
      while (lo < hi) {
        int mid = (lo + hi) / 2;
        if (Compare(ENTRY(p, mid) + 8, SepSeq(page, mid), key, seq) >= 0) {
          hi = mid;
        } else {
          lo = mid + 1;
        }
      }
    }
    path.push_back({page, lo, lo == n});
    page = Get32(ENTRY(p, lo));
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
      int c = CompareKeys(ENTRY(p, mid) + 8, key);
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
    int c = Compare(ENTRY(p, mid) + 8, LeafSeq(p, mid), key, seq);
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
      page = Get32(ENTRY(ref.data(), path[level].child));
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
    page = Get32(ENTRY(ref.data(), child));
  }
  return page;
}

// The record at `pos` of `leaf`, or the first one after it in index order.
long Index::EntryAfterPath(std::vector<PathStep>& path, uint32_t leaf, int pos) {
  for (int guard = 0; guard < 1 << 20; guard++) {
    {
      PageRef ref(*this, leaf);
      if (!ref.ok()) return 0;
      if (pos < LeafCount(ref.data())) return At(leaf, pos, Get32(ENTRY(ref.data(), pos) + 4));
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
      if (pos > 0) return At(leaf, pos - 1, Get32(ENTRY(ref.data(), pos - 1) + 4));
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
  if (broken_) return 0;
  std::vector<PathStep>& path = path_;
  path.clear();
  uint32_t page = root_;
  while (static_cast<int>(path.size()) < height_ - 1) {
    PageRef ref(*this, page);
    if (!ref.ok()) return 0;
    int i = last ? InnerCount(ref.data()) : 0;
    path.push_back({page, i});
    page = Get32(ENTRY(ref.data(), i));
  }
  if (!last) return EntryAfterPath(path, page, 0);
  PageRef ref(*this, page);
  if (!ref.ok()) return 0;
  return EntryBeforePath(path, page, LeafCount(ref.data()));
}

long Index::First() {
  if (broken_) return 0;
  if (first_.recno < 0) {
    first_.recno = Edge(false);
    if (cursor_.recno == first_.recno) first_ = cursor_;
  }
  cursor_ = first_;
  return first_.recno;
}
long Index::Last() {
  if (broken_) return 0;
  if (last_.recno < 0) {
    last_.recno = Edge(true);
    if (cursor_.recno == last_.recno) last_ = cursor_;
  }
  cursor_ = last_;
  return last_.recno;
}

void Index::Changed() {
  generation_++;  // every remembered Find answer is out of date
  first_ = last_ = Cursor{};
  cursor_ = Cursor{};
}

long Index::At(uint32_t leaf, int pos, long recno) {
  cursor_ = Cursor{leaf, pos, recno};
  return recno;
}

long Index::Next(long recno, const std::string& key) {
  if (broken_ || recno < 1) return 0;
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
    if (pos + 1 < n && Get32(ENTRY(p, pos)) == 0 && static_cast<long>(Get32(ENTRY(p, pos) + 4)) == recno &&
        CompareKeys(ENTRY(p, pos) + 8, k) == 0)
      return At(cursor_.leaf, pos + 1, Get32(ENTRY(p, pos + 1) + 4));
  }
  std::vector<PathStep>& path = path_;
  uint32_t leaf;
  if (!DescendTo(k, seq, path, leaf)) return 0;
  int pos;
  {
    PageRef ref(*this, leaf);
    if (!ref.ok()) return 0;
    pos = LeafLowerBound(ref.data(), k, seq, true);
  }
  return EntryAfterPath(path, leaf, pos);
}

long Index::Previous(long recno, const std::string& key) {
  if (broken_ || recno < 1) return 0;
  uint32_t seq = SeqOf(recno);
  auto k = reinterpret_cast<const uint8_t*>(key.data());
  std::vector<PathStep>& path = path_;
  uint32_t leaf;
  if (!DescendTo(k, seq, path, leaf)) return 0;
  int pos;
  {
    PageRef ref(*this, leaf);
    if (!ref.ok()) return 0;
    pos = LeafLowerBound(ref.data(), k, seq, false);
  }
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
  if (broken_ || key.size() != static_cast<size_t>(key_length_)) return 0;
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
  if (!broken_) {
    slot.generation = generation_;
    slot.hash = hash;
    MoveBytes(slot_key, key.data(), key.size());
    slot.at = recno == cursor_.recno ? cursor_ : Cursor{0, 0, recno};
  }
  return recno;
}

long Index::FindAll(const std::string& key, std::vector<uint32_t>& records) {
  if (broken_ || key.size() != static_cast<size_t>(key_length_)) return 0;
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
        if (!EqualKeys(ENTRY(p, pos) + 8, k)) {
          finger_path_ = path;
          finger_leaf_ = leaf;
          finger_shape_ = shape_;
          return found;
        }
        records.push_back(Get32(ENTRY(p, pos) + 4));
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

long Index::FindFirst(const std::string& key, const std::function<bool(uint32_t)>& passed) {
  if (broken_ || key.size() != static_cast<size_t>(key_length_)) return 0;
  auto k = reinterpret_cast<const uint8_t*>(key.data());
  std::vector<PathStep>& path = path_;
  uint32_t leaf = FingerLeaf(k, path);
  if (leaf == 0 && !DescendTo(k, 0, path, leaf)) return 0;
  for (int guard = 0, from = -1; guard < 1 << 20; guard++, from = 0) {
    {
      PageRef ref(*this, leaf);
      if (!ref.ok()) return 0;
      const uint8_t* p = ref.data();
      const int n = LeafCount(p);
      if (from < 0) from = LeafLowerBound(p, k, 0, false);
      // The entries from `from` on that have the key and are passed come first:
      // the first one that is not, by halves.
      auto skipped = [&](int i) { return EqualKeys(ENTRY(p, i) + 8, k) && passed(Get32(ENTRY(p, i) + 4)); };
      int lo = from, hi = n;
      if (lo < hi && skipped(hi - 1)) lo = hi;  // the whole leaf: on to the next
      while (lo < hi) {
        const int mid = lo + (hi - lo) / 2;
        if (skipped(mid))
          lo = mid + 1;
        else
          hi = mid;
      }
      if (lo < n) {
        finger_path_ = path;
        finger_leaf_ = leaf;
        finger_shape_ = shape_;
        return EqualKeys(ENTRY(p, lo) + 8, k) ? static_cast<long>(Get32(ENTRY(p, lo) + 4)) : 0;
      }
    }
    leaf = AdjacentLeaf(path, true);  // every entry of the leaf from `from` on was passed
    if (leaf == 0) {
      finger_leaf_ = 0;  // the path was used up
      return 0;
    }
  }
  return 0;
}

uint32_t Index::FingerLeaf(const uint8_t* key, std::vector<PathStep>& path) {
  if (finger_leaf_ == 0 || finger_shape_ != shape_) return 0;
  // The first and last keys of `leaf` against `key`; false when it has none.
  auto ends = [&](uint32_t leaf, int& first, int& last) {
    PageRef ref(*this, leaf);
    if (!ref.ok()) return false;
    const int n = LeafCount(ref.data());
    if (n == 0) return false;
    first = CompareKeys(ENTRY(ref.data(), 0) + 8, key);
    last = CompareKeys(ENTRY(ref.data(), n - 1) + 8, key);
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
    if (before < slot_of_page_.size() && slot_of_page_[before] && ends(before, first, last) && last < 0)
      return finger_leaf_;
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
      const uint8_t* e = ENTRY(ref.data(), pos);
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
    found_leaf = Get32(ENTRY(parent.data(), path.back().child));
  }
  PageRef ref(*this, found_leaf);
  if (!ref.ok()) return 0;
  const uint8_t* p = ref.data();
  int n = LeafCount(p);
  for (int i = 0; i < n; i++) {
    if (static_cast<long>(Get32(ENTRY(p, i) + 4)) == recno) return CompareKeys(ENTRY(p, i) + 8, k) == 0 ? recno : 0;
  }
  return 0;
}

// ---- changes -----------------------------------------------------------------

void Index::Insert(long recno, const std::string& key) {
  if (broken_ || recno < 1 || key.size() != static_cast<size_t>(key_length_)) return;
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
    std::memmove(ENTRY(wide, pos + 1), ENTRY(wide, pos), static_cast<size_t>(n - pos) * entry_size_);
    uint8_t* e = ENTRY(wide, pos);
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
  IndexPageActivity().splits++;
  int left_n = n / 2;
  uint32_t right = AllocatePage();
  NoteLeaf(recno, split_at < left_n ? leaf : right);
  {
    PageRef rref(*this, right, true);
    PageRef lref(*this, leaf);
    if (!rref.ok() || !lref.ok()) return;
    SetCount(rref.data(), n - left_n);
    std::memcpy(ENTRY(rref.data(), 0), ENTRY(wide, left_n), static_cast<size_t>(n - left_n) * entry_size_);
    std::memset(lref.data(), 0, kPageSize);
    SetCount(lref.data(), left_n);
    std::memcpy(ENTRY(lref.data(), 0), ENTRY(wide, 0), static_cast<size_t>(left_n) * entry_size_);
    rref.Touch();
    lref.Touch();
  }
  uint8_t sep[kMaxKeyLength];
  std::memcpy(sep, ENTRY(wide, left_n - 1) + 8, static_cast<size_t>(key_length_));
  uint32_t sep_seq = LeafSeq(wide, left_n - 1);
  InsertIntoParent(path, path.size(), sep, sep_seq, right);
}

void Index::PlaceInLeaf(uint8_t* p, int n, int pos, long recno, const uint8_t* key) {
  std::memmove(ENTRY(p, pos + 1), ENTRY(p, pos), static_cast<size_t>(n - pos) * entry_size_);
  uint8_t* e = ENTRY(p, pos);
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
    Put32(ENTRY(ref.data(), 0), old_root);
    std::memcpy(ENTRY(ref.data(), 0) + 8, key, static_cast<size_t>(key_length_));
    Put32(ENTRY(ref.data(), 1), right_page);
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
    std::memmove(ENTRY(wide, ci + 1), ENTRY(wide, ci), static_cast<size_t>(n + 1 - ci) * entry_size_);
    std::memcpy(ENTRY(wide, ci) + 8, key, static_cast<size_t>(key_length_));
    Put32(ENTRY(wide, ci + 1), right_page);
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
  IndexPageActivity().splits++;
  int mid = n / 2;
  uint32_t right = AllocatePage();
  uint8_t up_key[kMaxKeyLength];
  std::memcpy(up_key, ENTRY(wide, mid) + 8, static_cast<size_t>(key_length_));
  uint32_t up_seq = seqs[static_cast<size_t>(mid)];
  {
    PageRef rref(*this, right, true);
    PageRef lref(*this, step.page);
    if (!rref.ok() || !lref.ok()) return;
    int right_n = n - mid - 1;
    SetCount(rref.data(), right_n);
    std::memcpy(ENTRY(rref.data(), 0), ENTRY(wide, mid + 1), static_cast<size_t>(right_n + 1) * entry_size_);
    std::memset(lref.data(), 0, kPageSize);
    SetCount(lref.data(), mid);
    std::memcpy(ENTRY(lref.data(), 0), ENTRY(wide, 0), static_cast<size_t>(mid + 1) * entry_size_);
    std::memset(ENTRY(lref.data(), mid) + 4, 0, static_cast<size_t>(entry_size_ - 4));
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
  const uint8_t* place = new_key.size() == static_cast<size_t>(key_length_)
                             ? reinterpret_cast<const uint8_t*>(new_key.data())
                             : nullptr;
  if (!RemoveAndPlace(recno, old_key, place)) Insert(recno, new_key);
}

bool Index::RemoveAndPlace(long recno, const std::string& key, const uint8_t* new_key) {
  if (broken_) return false;
  uint32_t seq = SeqOf(recno);
  if (seq == 0 || key.size() != static_cast<size_t>(key_length_)) return false;
  Changed();
  hint_ = InsertHint{};  // pages may merge or change their neighbours
  if (new_key && MoveInKnownLeaf(recno, new_key)) return true;
  if (broken_) return false;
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
    if (pos >= n || static_cast<long>(Get32(ENTRY(p, pos) + 4)) != recno) {
      Fail(100, "record " + std::to_string(recno) + " in " + file_name_);
      return false;
    }
    std::memmove(ENTRY(p, pos), ENTRY(p, pos + 1), static_cast<size_t>(n - 1 - pos) * entry_size_);
    std::memset(ENTRY(p, n - 1), 0, static_cast<size_t>(entry_size_));
    n--;
    SetCount(p, n);
    ref.Touch();
    if (new_key) {
      // The new entry goes after every equal key, i.e. before the first greater one.
      // With an entry of at most its key before that spot in this leaf and a greater
      // one at it, the spot lies strictly inside the leaf: no separator changes.
      int at = LeafLowerBound(p, new_key, kAfterAll, true);
      if (at > 0 && at < n) {
        std::memmove(ENTRY(p, at + 1), ENTRY(p, at), static_cast<size_t>(n - at) * entry_size_);
        uint8_t* e = ENTRY(p, at);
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

uint32_t Index::RightmostLeaf() {
  if (rightmost_shape_ != shape_) {
    uint32_t page = root_;
    for (int depth = 0; depth < height_ - 1; depth++) {
      PageRef ref(*this, page);
      if (!ref.ok()) return 0;
      page = Get32(ENTRY(ref.data(), InnerCount(ref.data())));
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
  if (leaf == 0 || leaf >= page_count_ || (leaf < page_free_.size() && page_free_[leaf])) return false;
  PageRef ref(*this, leaf);
  if (!ref.ok()) return false;
  uint8_t* p = ref.data();
  int n = LeafCount(p);
  // The record's entry (leaf entries have no left page; inner pages never match).
  int pos = 0;
  while (pos < n && (static_cast<long>(Get32(ENTRY(p, pos) + 4)) != recno || Get32(ENTRY(p, pos)) != 0)) pos++;
  if (pos == n) return false;
  // Where the new key goes once the entry is out: after every entry of at most its
  // key. Strictly inside the leaf, no separator changes and the leaf keeps its count.
  int at;
  if (CompareKeys(ENTRY(p, pos) + 8, new_key) <= 0) {
    // Every entry before this one is at most the new key: the place lies after it,
    // mostly within a few entries (a count that goes up by one).
    int lo = pos + 1, hi = n;
    while (lo < hi && lo < pos + 4 && CompareKeys(ENTRY(p, lo) + 8, new_key) <= 0) lo++;
    if (lo == pos + 4) {
      while (lo < hi) {
        int mid = (lo + hi) / 2;
        if (CompareKeys(ENTRY(p, mid) + 8, new_key) <= 0) {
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
  // Out at `pos` and in at `at`: only the entries between them move, by one.
  if (at >= pos) {
    std::memmove(ENTRY(p, pos), ENTRY(p, pos + 1), static_cast<size_t>(at - pos) * entry_size_);
  } else {
    std::memmove(ENTRY(p, at + 1), ENTRY(p, at), static_cast<size_t>(pos - at) * entry_size_);
  }
  uint8_t* e = ENTRY(p, at);
  std::memset(e, 0, static_cast<size_t>(entry_size_));
  Put32(e + 4, static_cast<uint32_t>(recno));
  std::memcpy(e + 8, new_key, static_cast<size_t>(key_length_));
  ref.Touch();
  TakeNextSeq(recno);
  IndexPageActivity().known_leaf_moves++;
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
  uint32_t left_page = with_left ? Get32(ENTRY(P, ci - 1)) : page;
  uint32_t right_page = with_left ? page : Get32(ENTRY(P, ci + 1));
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
    IndexPageActivity().borrows++;
    if (leaf && with_left) {  // last of L to the front of R
      std::memmove(ENTRY(R, 1), ENTRY(R, 0), static_cast<size_t>(rn) * E);
      std::memcpy(ENTRY(R, 0), ENTRY(L, ln - 1), E);
      std::memset(ENTRY(L, ln - 1), 0, E);
      SetCount(L, ln - 1);
      SetCount(R, rn + 1);
      std::memcpy(ENTRY(P, j) + 8, ENTRY(L, ln - 2) + 8, static_cast<size_t>(key_length_));
      pseq[static_cast<size_t>(j)] = LeafSeq(L, ln - 2);
    } else if (leaf) {  // first of R to the end of L
      std::memcpy(ENTRY(L, ln), ENTRY(R, 0), E);
      std::memmove(ENTRY(R, 0), ENTRY(R, 1), static_cast<size_t>(rn - 1) * E);
      std::memset(ENTRY(R, rn - 1), 0, E);
      SetCount(L, ln + 1);
      SetCount(R, rn - 1);
      std::memcpy(ENTRY(P, j) + 8, ENTRY(L, ln) + 8, static_cast<size_t>(key_length_));
      pseq[static_cast<size_t>(j)] = LeafSeq(L, ln);
    } else if (with_left) {  // rotate right through the parent
      std::memmove(ENTRY(R, 1), ENTRY(R, 0), static_cast<size_t>(rn + 1) * E);
      std::memset(ENTRY(R, 0), 0, E);
      Put32(ENTRY(R, 0), Get32(ENTRY(L, ln)));
      std::memcpy(ENTRY(R, 0) + 8, ENTRY(P, j) + 8, static_cast<size_t>(key_length_));
      rseq.insert(rseq.begin(), pseq[static_cast<size_t>(j)]);
      std::memcpy(ENTRY(P, j) + 8, ENTRY(L, ln - 1) + 8, static_cast<size_t>(key_length_));
      pseq[static_cast<size_t>(j)] = lseq[static_cast<size_t>(ln - 1)];
      std::memset(ENTRY(L, ln), 0, E);
      std::memset(ENTRY(L, ln - 1) + 4, 0, E - 4);
      lseq.pop_back();
      SetCount(L, ln - 1);
      SetCount(R, rn + 1);
    } else {  // rotate left through the parent
      std::memcpy(ENTRY(L, ln) + 8, ENTRY(P, j) + 8, static_cast<size_t>(key_length_));
      lseq.push_back(pseq[static_cast<size_t>(j)]);
      std::memset(ENTRY(L, ln + 1), 0, E);
      Put32(ENTRY(L, ln + 1), Get32(ENTRY(R, 0)));
      std::memcpy(ENTRY(P, j) + 8, ENTRY(R, 0) + 8, static_cast<size_t>(key_length_));
      pseq[static_cast<size_t>(j)] = rseq.front();
      rseq.erase(rseq.begin());
      std::memmove(ENTRY(R, 0), ENTRY(R, 1), static_cast<size_t>(rn) * E);
      std::memset(ENTRY(R, rn), 0, E);
      SetCount(L, ln + 1);
      SetCount(R, rn - 1);
    }
    return;
  }

  // Merge R into L and drop separator j with the pointer to R from the parent.
  IndexPageActivity().merges++;
  if (leaf) {
    std::memcpy(ENTRY(L, ln), ENTRY(R, 0), static_cast<size_t>(rn) * E);
    SetCount(L, ln + rn);
  } else {
    std::memcpy(ENTRY(L, ln) + 8, ENTRY(P, j) + 8, static_cast<size_t>(key_length_));
    lseq.push_back(pseq[static_cast<size_t>(j)]);
    std::memcpy(ENTRY(L, ln + 1), ENTRY(R, 0), static_cast<size_t>(rn + 1) * E);
    lseq.insert(lseq.end(), rseq.begin(), rseq.end());
    SetCount(L, ln + 1 + rn);
  }
  Put32(ENTRY(P, j + 1), Get32(ENTRY(P, j)));
  std::memmove(ENTRY(P, j), ENTRY(P, j + 1), static_cast<size_t>(pn - j) * E);
  std::memset(ENTRY(P, pn), 0, E);
  pseq.erase(pseq.begin() + j);
  pn--;
  SetCount(P, pn);
  FreePage(right_page);

  if (level == 1) {
    if (pn == 0) {  // the root lost its last separator: its only child becomes the root
      uint32_t old_root = root_;
      root_ = Get32(ENTRY(P, 0));
      height_--;
      header_dirty_ = true;
      FreePage(old_root);
    }
  } else if (pn < inner_max_ / 2) {
    Rebalance(path, level - 1, step.page);
  }
}

// ---- building and attaching ----------------------------------------------------

namespace {

// Keys with their record numbers in ascending (key, record) order, from one sorted
// run in memory or from sorted runs in a temporary file merged on the fly.
class SortedKeys : public KeyStream {
 public:
  // `bytewise`: the keys compare as their bytes do (character keys), which the
  // sort then does without a call through `compare`.
  SortedKeys(size_t key_length, std::function<int(const uint8_t*, const uint8_t*)> compare, bool bytewise)
      : key_length_(key_length), item_(key_length + 4), compare_(std::move(compare)), bytewise_(bytewise) {}
  ~SortedKeys() {
    if (spill_) std::fclose(spill_);
  }

  // Room for `items` keys, as far as one sorted run goes.
  void Expect(size_t items) { chunk_.reserve(std::min(sort_chunk_bytes, items * item_) + item_); }

  bool Add(const char* key, uint32_t recno) {
    chunk_.insert(chunk_.end(), key, key + key_length_);
    const auto* recno_bytes = reinterpret_cast<const char*>(&recno);
    chunk_.insert(chunk_.end(), recno_bytes, recno_bytes + 4);
    if (chunk_.size() >= sort_chunk_bytes) return Spill();
    return true;
  }

  // Ends the input; afterwards Next gives the items in order.
  bool Finish() {
    SortChunk();
    if (runs_.empty()) return true;
    if (!chunk_.empty() && !Spill()) return false;
    // The merge reads the runs back through buffers of their own: the sort's room
    // goes back before they are made.
    std::vector<uint8_t>().swap(chunk_);
    std::vector<uint32_t>().swap(order_);
    for (size_t r = 0; r < runs_.size(); r++) {
      buffers_.emplace_back();
      positions_.push_back(0);
      if (!Refill(r)) return false;
      if (!buffers_[r].empty()) heap_.push_back(r);
    }
    std::make_heap(heap_.begin(), heap_.end(), HeapOrder{this});
    return true;
  }

  // Next key and record number; false at the end or on a failed read (error set).
  bool Next(const uint8_t*& key, uint32_t& recno) override {
    if (runs_.empty()) {
      if (next_ >= order_.size()) return false;
      const uint8_t* item = chunk_.data() + size_t(order_[next_++]) * item_;
      key = item;
      std::memcpy(&recno, item + key_length_, 4);
      return true;
    }
    if (last_run_ >= 0) {  // advance the run the previous item came from
      size_t r = static_cast<size_t>(last_run_);
      positions_[r] += item_;
      if (positions_[r] >= buffers_[r].size() && !Refill(r)) return false;
      if (!buffers_[r].empty()) {
        heap_.push_back(r);
        std::push_heap(heap_.begin(), heap_.end(), HeapOrder{this});
      }
      last_run_ = -1;
    }
    if (heap_.empty()) return false;
    std::pop_heap(heap_.begin(), heap_.end(), HeapOrder{this});
    size_t r = heap_.back();
    heap_.pop_back();
    const uint8_t* item = Current(r);
    std::memcpy(current_.data(), item, item_);
    key = current_.data();
    std::memcpy(&recno, current_.data() + key_length_, 4);
    last_run_ = static_cast<long>(r);
    return true;
  }

  int error() const override { return error_; }

 private:
  struct Run {
    long offset;
    long items;
  };
  struct HeapOrder {
    SortedKeys* self;
    bool operator()(size_t a, size_t b) const { return self->Less(self->Current(b), self->Current(a)); }
  };

  bool Less(const uint8_t* a, const uint8_t* b) const {
    int c = bytewise_ ? CompareBytes(a, b, key_length_) : compare_(a, b);
    if (c != 0) return c < 0;
    uint32_t ra, rb;
    std::memcpy(&ra, a + key_length_, 4);
    std::memcpy(&rb, b + key_length_, 4);
    return ra < rb;
  }
  const uint8_t* Current(size_t r) const { return buffers_[r].data() + positions_[r]; }

  void SortChunk() {
    size_t n = chunk_.size() / item_;
    order_.resize(n);
    std::iota(order_.begin(), order_.end(), 0u);
    // Items came in record order, so a stable sort by key is the (key, record) order.
    const uint8_t* items = chunk_.data();
    if (bytewise_) {
      std::stable_sort(order_.begin(), order_.end(), [this, items](uint32_t a, uint32_t b) {
        return CompareBytes(items + size_t(a) * item_, items + size_t(b) * item_, key_length_) < 0;
      });
    } else {
      std::stable_sort(order_.begin(), order_.end(), [this, items](uint32_t a, uint32_t b) {
        return compare_(items + size_t(a) * item_, items + size_t(b) * item_) < 0;
      });
    }
    next_ = 0;
  }

  bool Spill() {
    SortChunk();
    if (!spill_ && !(spill_ = std::tmpfile())) {
      error_ = errno;
      return false;
    }
    long offset = std::ftell(spill_);
    for (uint32_t i : order_) {
      if (std::fwrite(chunk_.data() + size_t(i) * item_, 1, item_, spill_) != item_) {
        error_ = errno ? errno : EIO;
        return false;
      }
    }
    runs_.push_back({offset, static_cast<long>(order_.size())});
    chunk_.clear();
    order_.clear();
    return true;
  }

  bool Refill(size_t r) {
    constexpr long kItemsPerRead = 4096;
    long items = std::min(runs_[r].items, kItemsPerRead);
    buffers_[r].resize(size_t(items) * item_);
    positions_[r] = 0;
    if (items == 0) return true;
    if (std::fseek(spill_, runs_[r].offset, SEEK_SET) != 0 ||
        std::fread(buffers_[r].data(), 1, buffers_[r].size(), spill_) != buffers_[r].size()) {
      error_ = errno ? errno : EIO;
      return false;
    }
    runs_[r].offset += items * static_cast<long>(item_);
    runs_[r].items -= items;
    return true;
  }

  size_t key_length_, item_;
  std::function<int(const uint8_t*, const uint8_t*)> compare_;
  bool bytewise_;
  std::vector<uint8_t> chunk_;
  std::vector<uint32_t> order_;
  size_t next_ = 0;
  std::FILE* spill_ = nullptr;
  std::vector<Run> runs_;
  std::vector<std::vector<uint8_t>> buffers_;
  std::vector<size_t> positions_;
  std::vector<size_t> heap_;
  std::vector<uint8_t> current_ = std::vector<uint8_t>(kMaxKeyLength + 4);
  long last_run_ = -1;
  int error_ = 0;
};

}  // namespace

std::unique_ptr<Index> Index::Build(const std::string& file_name, const KeyField& key, RecordSource& source,
                                    KitErrors& errors) {
  std::unique_ptr<Index> index(new Index(file_name, key, errors));
  if (!index->SetUpKey()) {
    errors.KitError(601, key.name);
    return nullptr;
  }
  index->fd_ = open(file_name.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
  if (index->fd_ < 0) {
    errors.KitError(errno, file_name);
    return nullptr;
  }
  long count = source.Count();
  SortedKeys sorted(static_cast<size_t>(index->key_length_),
                    [ix = index.get()](const uint8_t* a, const uint8_t* b) { return ix->CompareKeys(a, b); },
                    index->key_type_ == 0);
  sorted.Expect(static_cast<size_t>(count));
  constexpr long kRecordsPerRead = 1024;
  std::vector<char> block;
  std::string k;
  int rl = source.RecordLength();
  for (long first = 1, n; first <= count; first += n) {
    const char* records = nullptr;
    n = source.Read(first, std::min(kRecordsPerRead, count - first + 1), block, records);
    if (n <= 0) {
      index->broken_ = true;
      return nullptr;
    }
    const char* const at = records;  // a copy the key writes cannot change
    for (long i = 0; i < n; i++) {
      index->KeyInto(at + size_t(i) * size_t(rl), k);
      if (!sorted.Add(k.data(), static_cast<uint32_t>(first + i))) {
        errors.KitError(sorted.error(), file_name);
        return nullptr;
      }
    }
  }
  if (!sorted.Finish()) {
    errors.KitError(sorted.error(), file_name);
    return nullptr;
  }
  index->BulkLoad(sorted, count);
  if (index->broken_ || !index->WriteHeader()) return nullptr;
  return index;
}

}  // namespace veskor::kit

namespace veskor::kit {

// Fills the pages bottom-up from keys in order: every level's pages share its
// items evenly, so no page but a lone root is less than half full.
void Index::BulkLoad(KeyStream& keys, long n) {
  ResetSeqs(static_cast<size_t>(n));
  shape_++;
  ForgetStagedRuns();  // the pages are written anew
  std::vector<long> items{n};
  std::vector<long> pages{std::max(1L, (n + leaf_max_ - 1) / leaf_max_)};
  while (pages.back() > 1) {
    items.push_back(pages.back());
    pages.push_back((pages.back() + inner_max_) / (inner_max_ + 1));
  }
  height_ = static_cast<int>(pages.size());
  page_count_ = 1;
  sep_seq_.Reset();
  if (n == 0) {
    uint8_t empty[kPageSize] = {};
    root_ = page_count_++;
    if (!platform::WriteFullyAt(fd_, uint64_t(root_) * kPageSize, empty, kPageSize)) Fail(errno, file_name_);
    return;
  }
  struct Level {
    uint8_t page[kPageSize] = {};
    int items = 0;
    long index = 0;
    std::vector<uint32_t> seqs;
  };
  std::vector<Level> levels(pages.size());
  size_t E = static_cast<size_t>(entry_size_);
  // Pages are numbered in the order they are completed, so the file is written
  // front to back: completed pages gather here and go out many at a time.
  constexpr size_t kPagesPerWrite = 128;
  std::vector<uint8_t> out;
  out.reserve(kPagesPerWrite * kPageSize);
  uint32_t out_first = page_count_;
  auto write_out = [&] {
    if (!out.empty() && !broken_ && !platform::WriteFullyAt(fd_, uint64_t(out_first) * kPageSize, out.data(), out.size()))
      Fail(errno, file_name_);
    out.clear();
    out_first = page_count_;
  };
  auto target = [&](size_t l, long j) { return items[l] / pages[l] + (j < items[l] % pages[l] ? 1 : 0); };
  // Adds one item to level l; a full page is written and handed to the level above.
  std::function<void(size_t, uint32_t, uint32_t, const uint8_t*, uint32_t)> add =
      [&](size_t l, uint32_t child, uint32_t recno, const uint8_t* key, uint32_t seq) {
        Level& lv = levels[l];
        uint8_t* e = ENTRY(lv.page, lv.items);
        Put32(e, child);
        Put32(e + 4, recno);
        std::memcpy(e + 8, key, static_cast<size_t>(key_length_));
        if (l > 0) lv.seqs.push_back(seq);
        lv.items++;
        if (lv.items < target(l, lv.index)) return;
        uint32_t page_no = page_count_++;
        uint8_t up_key[kMaxKeyLength];
        std::memcpy(up_key, ENTRY(lv.page, lv.items - 1) + 8, static_cast<size_t>(key_length_));
        if (l > 0) {
          std::memset(ENTRY(lv.page, lv.items - 1) + 4, 0, E - 4);
          lv.seqs.pop_back();
          sep_seq_[page_no] = std::move(lv.seqs);
          lv.seqs.clear();
          SetCount(lv.page, lv.items - 1);
        } else {
          SetCount(lv.page, lv.items);
        }
        out.insert(out.end(), lv.page, lv.page + kPageSize);
        if (out.size() >= kPagesPerWrite * kPageSize) write_out();
        std::memset(lv.page, 0, kPageSize);
        lv.items = 0;
        lv.index++;
        if (l + 1 < levels.size()) {
          add(l + 1, page_no, 0, up_key, seq);
        } else {
          root_ = page_no;
        }
      };
  const uint8_t* key;
  uint32_t recno;
  for (long i = 0; i < n; i++) {
    if (!keys.Next(key, recno)) {
      write_out();
      Fail(keys.error() ? keys.error() : EIO, file_name_);
      return;
    }
    // The keys come in (key, record) order, every record once: the record number
    // orders equal keys as their arrival would, and the sequences stay implied.
    add(0, 0, recno, key, recno);
  }
  next_seq_ = static_cast<uint32_t>(n) + 1;
  write_out();
}

std::unique_ptr<Index> Index::Attach(const std::string& file_name, const std::vector<KeyField>& fields,
                                     long record_count, KitErrors& errors) {
  std::unique_ptr<Index> index(new Index(file_name, KeyField{}, errors));
  index->fd_ = open(file_name.c_str(), O_RDWR);
  if (index->fd_ < 0) {
    errors.KitError(errno, file_name);
    return nullptr;
  }
  if (!index->ReadHeader(fields)) return nullptr;
  index->ResetSeqs(static_cast<size_t>(record_count));
  index->sep_seq_.Reset();
  std::vector<bool> visited(index->page_count_, false);
  std::string last;
  int leaf_depth = -1;
  if (!index->Walk(index->root_, 0, leaf_depth, last, visited)) {
    index->Fail(100, "page order of " + file_name);
    return nullptr;
  }
  index->height_ = leaf_depth + 1;
  return index;
}

// Reads the subtree of `page` in order, giving its entries the next sequence
// numbers and its separators theirs. False when the file's tree is damaged.
bool Index::Walk(uint32_t page, int depth, int& leaf_depth, std::string& last, std::vector<bool>& visited) {
  if (depth > kMaxDepth || page < 1 || page >= page_count_ || visited[page]) return false;
  visited[page] = true;
  PageRef ref(*this, page);
  if (!ref.ok()) return false;
  const uint8_t* p = ref.data();
  uint32_t stored = Get32(p);
  if (stored > uint32_t(leaf_max_)) return false;
  int n = static_cast<int>(stored);
  auto k = [&](int i) { return ENTRY(p, i) + 8; };
  bool inner = n > 0 && Get32(ENTRY(p, 0)) != 0;
  if (!inner) {
    if (n > leaf_max_ || (leaf_depth >= 0 && leaf_depth != depth)) return false;
    leaf_depth = depth;
    for (int i = 0; i < n; i++) {
      uint32_t recno = Get32(ENTRY(p, i) + 4);
      if (Get32(ENTRY(p, i)) != 0 || recno < 1 || recno > SeqSlots() || SeqOf(recno) != 0) return false;
      if (!last.empty() && CompareKeys(reinterpret_cast<const uint8_t*>(last.data()), k(i)) > 0) return false;
      TakeNextSeq(recno);
      last.assign(reinterpret_cast<const char*>(k(i)), static_cast<size_t>(key_length_));
    }
    return true;
  }
  if (n > inner_max_) return false;  // fuller inner pages than this kit writes are refused
  std::vector<uint32_t> seqs(static_cast<size_t>(n));
  for (int i = 0; i <= n; i++) {
    if (!Walk(Get32(ENTRY(p, i)), depth + 1, leaf_depth, last, visited)) return false;
    if (i == n) break;
    if (!last.empty()) {
      int c = CompareKeys(reinterpret_cast<const uint8_t*>(last.data()), k(i));
      if (c > 0) return false;
      // Equal to the subtree's last key: bound it by that entry; greater: below any equal key after it.
      seqs[static_cast<size_t>(i)] = c == 0 ? next_seq_ - 1 : 0;
    }
    last.assign(reinterpret_cast<const char*>(k(i)), static_cast<size_t>(key_length_));
  }
  sep_seq_[page] = std::move(seqs);
  return true;
}

std::string Index::Verify() {
  if (broken_) return "index failed earlier";
  std::vector<bool> seen(page_count_, false);
  long entries = 0;
  Bound none;
  std::string why = VerifyPage(root_, 0, none, none, entries, seen);
  if (!why.empty()) return why;
  long indexed = IndexedCount();
  if (entries != indexed) return std::to_string(entries) + " entries for " + std::to_string(indexed) + " records";
  return "";
}

std::string Index::VerifyPage(uint32_t page, int depth, const Bound& low, const Bound& high, long& entries,
                              std::vector<bool>& seen) {
  std::string at = "page " + std::to_string(page) + ": ";
  if (page < 1 || page >= page_count_ || seen[page]) return at + "bad or repeated page number";
  seen[page] = true;
  PageRef ref(*this, page);
  if (!ref.ok()) return at + "unreadable";
  const uint8_t* p = ref.data();
  uint32_t stored = Get32(p);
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
      const uint8_t* e = ENTRY(p, i);
      uint32_t recno = Get32(e + 4);
      if (Get32(e) != 0 || recno < 1 || recno > SeqSlots()) return at + "bad leaf entry";
      uint32_t seq = SeqOf(recno);
      if (seq == 0) return at + "record " + std::to_string(recno) + " not marked as indexed";
      if (!within(e + 8, seq)) return at + "entry out of its parent's bounds";
      if (i > 0 && Compare(ENTRY(p, i - 1) + 8, LeafSeq(p, i - 1), e + 8, seq) >= 0) return at + "entries out of order";
    }
    entries += n;
    return "";
  }
  if (n < 1 || n > inner_max_ || (!root && n < inner_max_ / 2)) return at + "inner page holds " + std::to_string(n);
  if (sep_seq_.Size(page) != static_cast<size_t>(n)) return at + "separator sequences lost";
  for (int i = 0; i <= n; i++) {
    const uint8_t* e = ENTRY(p, i);
    if (Get32(e + 4) != 0 || Get32(e) == 0) return at + "bad inner entry";
    if (i < n && !within(e + 8, SepSeq(page, i))) return at + "separator out of bounds";
    Bound lo = i == 0 ? low : Bound{true, std::string(reinterpret_cast<const char*>(ENTRY(p, i - 1) + 8),
                                                      static_cast<size_t>(key_length_)), SepSeq(page, i - 1)};
    Bound hi = i == n ? high : Bound{true, std::string(reinterpret_cast<const char*>(e + 8),
                                                       static_cast<size_t>(key_length_)), SepSeq(page, i)};
    std::string why = VerifyPage(Get32(e), depth + 1, lo, hi, entries, seen);
    if (!why.empty()) return why;
  }
  return "";
}

}  // namespace veskor::kit
