// The page cache of one .NDX file, and the file itself as the index and its cache
// share it. Each index keeps up to a floor of pages, more while all open indexes
// together stay under one process-wide budget; the clock picks the page to leave. A
// page that the full cache misses comes from one of the last two runs of 64 pages read.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "worktables/page_map.h"
#include "worktables/table_kit.h"

namespace veskor::kit {

constexpr int kPageSize = 512;

// Index pages kept in memory: each index up to `floor_pages`, and beyond that while
// all open indexes together hold fewer than `budget_pages` (the values below unless
// changed; small values make tests write back and reload pages all the time). A page
// missed by a full cache comes with its run of 64 pages, kept beside the cache, so a
// walk through an index larger than the cache reads the file once per run.
constexpr size_t kIndexCacheFloorPages = 256;
constexpr size_t kIndexCacheBudgetPages = (3u << 19) / kPageSize;
void SetIndexCache(size_t floor_pages, size_t budget_pages);

// Reads of index pages from their files over the whole process (a read may bring
// many pages), for tests and benchmarks.
long IndexFileReads();

// The file of one index: where its pages live, how many there are, and whether the
// index has failed. The first failure is reported, the index is not used after it.
struct IndexFile {
  IndexFile(const std::string& file_name, KitErrors& kit_errors) : name(file_name), errors(kit_errors) {}
  void Fail(KitFailure failure, const std::string& detail) {
    if (!broken) errors.KitError(failure, detail);
    broken = true;
  }

  std::string name;
  KitErrors& errors;
  int fd = -1;
  uint32_t page_count = 2;  // pages in the file, header included
  bool broken = false;
};

class IndexPageCache {
 public:
  struct Slot {
    uint32_t page = 0;
    bool dirty = false;
    int pins = 0;
    bool referenced = false;  // pinned since the clock hand last passed
    uint8_t data[kPageSize];
  };

  explicit IndexPageCache(IndexFile& file) : file_(file) {}
  ~IndexPageCache();  // the pages go back to the budget
  IndexPageCache(const IndexPageCache&) = delete;
  IndexPageCache& operator=(const IndexPageCache&) = delete;

  // The page's bytes in the cache, pinned in `slot` (all zero and changed when
  // `fresh`); null after a failure (reported through the file). Inline for a page
  // in the cache: every step of every search pins a page.
  uint8_t* Pin(uint32_t page, bool fresh, Slot*& pinned) {
    if (file_.broken) return nullptr;
    if (page >= 1 && page < file_.page_count) {
      if (const uint32_t at = slot_of_page_.Find(page)) {
        Slot* found = &slots_[at - 1];
        found->referenced = true;
        found->pins++;
        if (fresh) {
          std::memset(found->data, 0, kPageSize);
          found->dirty = true;
        }
        pinned = found;
        return found->data;
      }
    }
    return PinMissed(page, fresh, pinned);
  }
  void Unpin(Slot* pinned, bool dirty) {
    pinned->pins--;
    if (dirty) pinned->dirty = true;
  }

  bool Holds(uint32_t page) const { return slot_of_page_.Find(page) != 0; }
  // While set, a page the full cache misses is read alone, not with its run: for
  // searches that land here and there in a large index. Misses on pages that follow
  // each other in the file (three in a row) read ahead again, from the page on:
  // searches that go through the index in key order cost one read per run.
  void SetReadAlone(bool alone) { alone_ = alone; }
  // A page that left the tree: when it is cached, all zero and changed.
  void Clear(uint32_t page);
  // Writes the changed pages in file order, neighbours together; false with errno
  // when a write failed (what the file then holds is not known).
  bool WriteChanged();
  // The staged runs are out of date: the file was written around the cache.
  void ForgetStagedRuns();

 private:
  [[gnu::noinline]] uint8_t* PinMissed(uint32_t page, bool fresh, Slot*& pinned);
  size_t Room() const;  // slots the cache may still add
  // Reads `page` into `slot` with the uncached pages next to it in its run, the
  // others into new slots while there is room (never in place of a cached page);
  // false, nothing changed, when its neighbours are cached or the read did not bring
  // the whole page (the plain read of the page then follows).
  bool ReadAround(uint32_t page, Slot& slot);
  // With the cache full: reads `page` into `slot` from one of the last two runs read,
  // or reads the page's whole run first (unless pages are read alone); false as
  // ReadAround. A walk over an index
  // larger than the cache so costs one read per run, not one per page.
  bool ReadStaged(uint32_t page, Slot& slot);
  // Pages read from the file a run of up to 64 at a time, as the file holds them:
  // pages written to the file go into them too where they hold them.
  struct StagedRun {
    std::vector<uint8_t> bytes;
    uint32_t first = 0, pages = 0;  // pages: the whole pages read, 0 for none
    uint64_t last_use = 0;
  };
  // Reads the pages [first, end) into the run used longest ago.
  StagedRun& ReadRun(uint32_t first, uint32_t end);
  void NoteWritten(uint32_t first, const uint8_t* data, size_t pages);
  bool WriteSlot(Slot& slot);

  IndexFile& file_;
  std::deque<Slot> slots_;  // grows up to the cache's bounds; slots never move
  // A cached page's slot: 1 + its place in slots_ (the pages not cached have none).
  PageMap slot_of_page_;
  size_t hand_ = 0;  // the clock hand over slots_ for the next eviction
  std::array<StagedRun, 2> staged_;
  bool alone_ = false;
  uint32_t last_missed_ = 0;      // the page the last ReadStaged was asked for
  uint32_t missed_in_order_ = 0;  // the misses before it, each on the page after the last
  uint64_t staged_clock_ = 0;
};

}  // namespace veskor::kit
