// The page cache of an index: the clock over its slots, the reads of whole runs of
// pages, and the two runs kept beside a full cache. The pages held by all indexes are
// counted across threads: an index may be built on a thread of its own.
#include "worktables/ndx_page_cache.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>

#include "platform/files.h"

namespace veskor::kit {

namespace {

// Index pages held in memory: every index may hold cache_floor_pages, and more while
// all open indexes together hold fewer than cache_budget_pages.
size_t cache_floor_pages = kIndexCacheFloorPages;
size_t cache_budget_pages = kIndexCacheBudgetPages;
std::atomic<size_t> cache_pages_in_use{0};
// A page read into a cache with room comes in with the pages around it (the aligned
// run of this many) that are not cached yet, in one read: a tree read from its file
// costs a read per run instead of one per page.
constexpr uint32_t kReadAheadPages = 64;
// Pages missed one after the other, each the next page of the file, before pages
// read alone are read with their run again (two go to a key's run and the leaf after it).
constexpr uint32_t kPagesInOrderForRun = 2;

std::atomic<long> file_reads{0};

}  // namespace

long IndexFileReads() { return file_reads; }

void SetIndexCache(size_t floor_pages, size_t budget_pages) {
  cache_floor_pages = std::max<size_t>(floor_pages, 8);
  cache_budget_pages = budget_pages;
}

IndexPageCache::~IndexPageCache() { cache_pages_in_use -= slots_.size(); }

void IndexPageCache::Clear(uint32_t page) {
  if (const uint32_t at = slot_of_page_.Find(page)) {
    Slot& slot = slots_[at - 1];
    std::memset(slot.data, 0, kPageSize);
    slot.dirty = true;
  }
}

bool IndexPageCache::WriteChanged() {
  // Changed pages in file order; neighbours go out together, up to 64 in one write.
  std::vector<Slot*> dirty;
  for (Slot& slot : slots_) {
    if (slot.page != 0 && slot.dirty) dirty.push_back(&slot);
  }
  std::sort(dirty.begin(), dirty.end(), [](const Slot* a, const Slot* b) { return a->page < b->page; });
  constexpr size_t kRun = 64;
  std::vector<uint8_t> run;
  for (size_t i = 0; i < dirty.size();) {
    size_t j = i + 1;
    while (j < dirty.size() && j - i < kRun && dirty[j]->page == dirty[j - 1]->page + 1) j++;
    run.resize((j - i) * kPageSize);
    for (size_t k = i; k < j; k++) std::memcpy(run.data() + (k - i) * kPageSize, dirty[k]->data, kPageSize);
    if (!platform::WriteFullyAt(file_.fd, uint64_t(dirty[i]->page) * kPageSize, run.data(), run.size())) {
      ForgetStagedRuns();
      return false;
    }
    NoteWritten(dirty[i]->page, run.data(), j - i);
    for (size_t k = i; k < j; k++) dirty[k]->dirty = false;
    i = j;
  }
  return true;
}

uint8_t* IndexPageCache::PinMissed(uint32_t page, bool fresh, Slot*& pinned) {
  if (page < 1 || page >= file_.page_count) {
    file_.Fail(KitCode::RecordOrPageOutOfRange, "page " + std::to_string(page) + " of " + file_.name);
    return nullptr;
  }
  if (const uint32_t at = slot_of_page_.Find(page)) {
    Slot& slot = slots_[at - 1];
    slot.referenced = true;
    slot.pins++;
    if (fresh) {
      std::memset(slot.data, 0, kPageSize);
      slot.dirty = true;
    }
    pinned = &slot;
    return slot.data;
  }
  int victim = -1;
  const bool room = Room() > 0;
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
      file_.Fail(KitCode::RecordOrPageOutOfRange, "page cache of " + file_.name);
      return nullptr;
    }
    Slot& old = slots_[size_t(victim)];
    if (old.dirty && !WriteSlot(old)) return nullptr;
    slot_of_page_.Erase(old.page);
  }
  Slot& slot = slots_[size_t(victim)];
  slot.referenced = true;
  slot.page = page;
  slot.pins = 1;
  slot.dirty = fresh;
  slot_of_page_.Set(page, static_cast<uint32_t>(victim) + 1);
  if (fresh) {
    std::memset(slot.data, 0, kPageSize);
  } else if (!(room ? ReadAround(page, slot) : ReadStaged(page, slot)) &&
             (file_reads++, !platform::ReadFullyAt(file_.fd, uint64_t(page) * kPageSize, slot.data, kPageSize))) {
    const int error = errno ? errno : EIO;
    slot_of_page_.Erase(page);
    slot.pins = 0;
    slot.page = 0;
    file_.Fail(KitFailure::System(error), file_.name);
    return nullptr;
  }
  pinned = &slot;
  return slot.data;
}

size_t IndexPageCache::Room() const {
  size_t below_floor = slots_.size() < cache_floor_pages ? cache_floor_pages - slots_.size() : 0;
  size_t below_budget = cache_pages_in_use < cache_budget_pages ? cache_budget_pages - cache_pages_in_use : 0;
  return std::max(below_floor, below_budget);
}

bool IndexPageCache::ReadAround(uint32_t page, Slot& slot) {
  // The pages of the run around `page` that are not cached, from the first to the last.
  const uint32_t base = page - page % kReadAheadPages;
  uint32_t first = page, end = page + 1;
  const uint32_t run_first = std::max<uint32_t>(base, 1), run_end = std::min(base + kReadAheadPages, file_.page_count);
  while (first > run_first && !Holds(first - 1)) first--;
  while (end < run_end && !Holds(end)) end++;
  if (end - first == 1) return false;
  // Only whole pages count; a run that does not hold the page itself is left to the
  // plain read, which reports its failure.
  const StagedRun& run = ReadRun(first, end);
  if (page - first >= run.pages) return false;
  std::memcpy(slot.data, run.bytes.data() + size_t(page - first) * kPageSize, kPageSize);
  // The others go into new slots while the cache has room, not used yet: the clock
  // takes them first.
  for (uint32_t p = first; p < first + run.pages && Room() > 0; p++) {
    if (p == page) continue;
    Slot& other = slots_.emplace_back();
    cache_pages_in_use++;
    other.page = p;
    std::memcpy(other.data, run.bytes.data() + size_t(p - first) * kPageSize, kPageSize);
    slot_of_page_.Set(p, static_cast<uint32_t>(slots_.size()));
  }
  return true;
}

bool IndexPageCache::ReadStaged(uint32_t page, Slot& slot) {
  const StagedRun* run = nullptr;
  for (StagedRun& r : staged_) {
    if (page >= r.first && page - r.first < r.pages) {
      r.last_use = ++staged_clock_;
      run = &r;
    }
  }
  missed_in_order_ = page == last_missed_ + 1 ? missed_in_order_ + 1 : 0;
  last_missed_ = page;
  if (!run) {
    if (alone_ && missed_in_order_ < kPagesInOrderForRun) return false;
    // Read alone, a walk in file order reads ahead from the page, the further the
    // longer it goes on: twice as many pages as were missed in order, up to a run.
    const uint32_t base = alone_ ? page : page - page % kReadAheadPages;
    const uint32_t ahead = alone_ ? std::min(kReadAheadPages, 2 * missed_in_order_) : kReadAheadPages;
    const uint32_t first = std::max<uint32_t>(base, 1), end = std::min(base + ahead, file_.page_count);
    if (end - first == 1) return false;
    run = &ReadRun(first, end);
    if (page - first >= run->pages) return false;
  }
  std::memcpy(slot.data, run->bytes.data() + size_t(page - run->first) * kPageSize, kPageSize);
  return true;
}

IndexPageCache::StagedRun& IndexPageCache::ReadRun(uint32_t first, uint32_t end) {
  // Into the run used longest ago: the other keeps the pages a walk through the
  // leaves comes back to after a look at a page elsewhere (a parent, say).
  StagedRun& run = staged_[0].last_use <= staged_[1].last_use ? staged_[0] : staged_[1];
  run.bytes.resize(size_t(end - first) * kPageSize);
  ssize_t got;
  file_reads++;
  do {
    got = pread(file_.fd, run.bytes.data(), run.bytes.size(), static_cast<off_t>(uint64_t(first) * kPageSize));
  } while (got < 0 && errno == EINTR);
  run.first = first;
  run.pages = got < 0 ? 0 : static_cast<uint32_t>(size_t(got) / kPageSize);
  run.last_use = ++staged_clock_;
  return run;
}

void IndexPageCache::NoteWritten(uint32_t first, const uint8_t* data, size_t pages) {
  for (StagedRun& run : staged_) {
    const uint64_t from = std::max<uint64_t>(first, run.first);
    const uint64_t to = std::min<uint64_t>(uint64_t(first) + pages, uint64_t(run.first) + run.pages);
    if (from < to)
      std::memcpy(run.bytes.data() + size_t(from - run.first) * kPageSize, data + size_t(from - first) * kPageSize,
                  size_t(to - from) * kPageSize);
  }
}

void IndexPageCache::ForgetStagedRuns() {
  for (StagedRun& run : staged_) run.pages = 0;
}

bool IndexPageCache::WriteSlot(Slot& slot) {
  if (!platform::WriteFullyAt(file_.fd, uint64_t(slot.page) * kPageSize, slot.data, kPageSize)) {
    ForgetStagedRuns();  // what the file holds now is not known
    file_.Fail(KitFailure::System(errno), file_.name);
    return false;
  }
  NoteWritten(slot.page, slot.data, 1);
  slot.dirty = false;
  return true;
}

}  // namespace veskor::kit
