// Builds of an index from a table: the keys are sorted in memory up to a bounded
// size, beyond that in sorted runs on disk merged on the fly, and the pages are
// filled bottom-up and written front to back.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <functional>

#include "platform/files.h"
#include "platform/work_area.h"
#include "worktables/little_endian.h"
#include "worktables/ndx_internal.h"
#include "worktables/sorted_keys.h"

namespace veskor::kit {

namespace {
std::atomic<long> build_records_read{0};  // by every thread that builds
}  // namespace

long IndexBuildRecordsRead() { return build_records_read.load(); }

std::unique_ptr<Index> Index::Build(const std::string& file_name, const KeyField& key, RecordSource& source,
                                    KitErrors& errors, SortedKeys* presorted) {
  std::unique_ptr<Index> index(new Index(file_name, key, errors));
  if (!index->SetUpKey()) {
    errors.KitError(KitCode::KeyFieldNotFound, key.name);
    return nullptr;
  }
  // Written over from its start and then cut to the pages built, not emptied first:
  // the system writes a file emptied and filled again to disk as it is closed, and
  // the run's index files mostly go unwritten before they are removed.
  index->file_.fd = platform::OpenWorkFile(file_name, O_RDWR | O_CREAT, 0644);
  if (index->file_.fd < 0) {
    errors.KitError(KitFailure::System(errno), file_name);
    return nullptr;
  }
  const long count = source.Count();
  // Keys added as the records were stored serve when they are those of every record,
  // in this index's layout; else the records are read.
  if (presorted && (presorted->added() != count || presorted->key_length() != static_cast<size_t>(index->key_length_) ||
                    presorted->error() != 0 || index->key_type_ != 0))
    presorted = nullptr;
  std::unique_ptr<SortedKeys> own;  // the keys read from the records
  SortedKeys* sorted = presorted;
  if (!sorted) {
    sorted = (own = std::make_unique<SortedKeys>(
                  static_cast<size_t>(index->key_length_),
                  [ix = index.get()](const uint8_t* a, const uint8_t* b) { return ix->CompareKeys(a, b); },
                  index->key_type_ == 0))
                 .get();
    sorted->Expect(static_cast<size_t>(count));
    constexpr long kRecordsPerRead = 1024;
    std::vector<char> block;
    std::string k;
    int rl = source.RecordLength();
    for (long first = 1, n; first <= count; first += n) {
      const char* records = nullptr;
      n = source.Read(first, std::min(kRecordsPerRead, count - first + 1), block, records, errors);
      if (n <= 0) {
        index->file_.broken = true;
        return nullptr;
      }
      build_records_read.fetch_add(n, std::memory_order_relaxed);
      const char* const at = records;  // a copy the key writes cannot change
      for (long i = 0; i < n; i++) {
        index->KeyInto(at + size_t(i) * size_t(rl), k);
        if (!sorted->Add(k.data(), static_cast<uint32_t>(first + i))) {
          errors.KitError(KitFailure::System(sorted->error()), file_name);
          return nullptr;
        }
      }
    }
  }
  if (!sorted->Finish()) {
    errors.KitError(KitFailure::System(sorted->error()), file_name);
    return nullptr;
  }
  index->BulkLoad(*sorted, count);
  if (index->file_.broken || !index->WriteHeader()) return nullptr;
  if (::ftruncate(index->file_.fd, off_t{index->file_.page_count} * kPageSize) != 0) {
    index->Fail(KitFailure::System(errno), file_name);
    return nullptr;
  }
  return index;
}

// Fills the pages bottom-up from keys in order: every level's pages share its
// items evenly, so no page but a lone root is less than half full.
void Index::BulkLoad(KeyStream& keys, long n) {
  ResetSeqs(static_cast<size_t>(n));
  shape_++;
  Changed();
  cache_.ForgetStagedRuns();  // the pages are written anew
  std::vector<long> items{n};
  std::vector<long> pages{std::max(1L, (n + leaf_max_ - 1) / leaf_max_)};
  while (pages.back() > 1) {
    items.push_back(pages.back());
    pages.push_back((pages.back() + inner_max_) / (inner_max_ + 1));
  }
  height_ = static_cast<int>(pages.size());
  file_.page_count = 1;
  sep_seq_.Reset();
  if (n == 0) {
    uint8_t empty[kPageSize] = {};
    root_ = file_.page_count++;
    if (!platform::WriteFullyAt(file_.fd, uint64_t(root_) * kPageSize, empty, kPageSize))
      Fail(KitFailure::System(errno), file_.name);
    return;
  }
  auto target = [&](size_t l, long j) { return items[l] / pages[l] + (j < items[l] % pages[l] ? 1 : 0); };
  struct Level {
    uint8_t page[kPageSize] = {};
    int items = 0;
    long index = 0;
    long target = 0;  // the items of the page being filled
    std::vector<uint32_t> seqs;
  };
  std::vector<Level> levels(pages.size());
  for (size_t l = 0; l < levels.size(); l++) levels[l].target = target(l, 0);
  size_t E = static_cast<size_t>(entry_size_);
  // Pages are numbered in the order they are completed, so the file is written
  // front to back: completed pages gather here and go out many at a time.
  constexpr size_t kPagesPerWrite = 128;
  std::vector<uint8_t> out;
  out.reserve(kPagesPerWrite * kPageSize);
  uint32_t out_first = file_.page_count;
  auto write_out = [&] {
    if (!out.empty() && !file_.broken &&
        !platform::WriteFullyAt(file_.fd, uint64_t(out_first) * kPageSize, out.data(), out.size()))
      Fail(KitFailure::System(errno), file_.name);
    out.clear();
    out_first = file_.page_count;
  };
  std::function<void(size_t, uint32_t, const uint8_t*, uint32_t)> add_inner;
  // Level l's page is full: it is written and its last key handed to the level
  // above (an inner page keeps its last entry's child only), which may fill in turn.
  auto complete = [&](size_t l, uint32_t seq) {
    Level& lv = levels[l];
    uint32_t page_no = file_.page_count++;
    uint8_t up_key[kMaxKeyLength];
    std::memcpy(up_key, Entry(lv.page, lv.items - 1) + 8, static_cast<size_t>(key_length_));
    if (l > 0) {
      std::memset(Entry(lv.page, lv.items - 1) + 4, 0, E - 4);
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
    lv.target = target(l, lv.index);
    if (l + 1 < levels.size()) {
      add_inner(l + 1, page_no, up_key, seq);
    } else {
      root_ = page_no;
    }
  };
  // Adds the entry of a child page to inner level l.
  add_inner = [&](size_t l, uint32_t child, const uint8_t* key, uint32_t seq) {
    Level& lv = levels[l];
    uint8_t* e = Entry(lv.page, lv.items);
    Put32(e, child);
    std::memcpy(e + 8, key, static_cast<size_t>(key_length_));
    lv.seqs.push_back(seq);
    if (++lv.items >= lv.target) complete(l, seq);
  };
  Level& leaf = levels[0];
  const size_t key_length = static_cast<size_t>(key_length_);
  const uint8_t* key;
  uint32_t recno;
  for (long i = 0; i < n; i++) {
    if (!keys.Next(key, recno)) {
      write_out();
      Fail(KitFailure::System(keys.error() ? keys.error() : EIO), file_.name);
      return;
    }
    // The keys come in (key, record) order, every record once: the record number
    // orders equal keys as their arrival would, and the sequences stay implied.
    uint8_t* e = Entry(leaf.page, leaf.items);  // its child stays 0: the page starts zeroed
    Put32(e + 4, recno);
    std::memcpy(e + 8, key, key_length);
    if (++leaf.items >= leaf.target) complete(0, recno);
  }
  next_seq_ = static_cast<uint32_t>(n) + 1;
  write_out();
}

}  // namespace veskor::kit
