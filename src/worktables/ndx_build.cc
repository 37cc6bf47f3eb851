// Builds of an index from a table: the keys are sorted in memory up to a bounded
// size, beyond that in sorted runs on disk merged on the fly, and the pages are
// filled bottom-up and written front to back.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <numeric>

#include "platform/files.h"
#include "platform/work_area.h"
#include "worktables/little_endian.h"
#include "worktables/ndx_internal.h"

namespace veskor::kit {

namespace {

size_t sort_chunk_bytes = kSortChunkBytes;  // keys held in memory at once while building

// Keys with their record numbers in ascending (key, record) order, from one sorted
// run in memory or from sorted runs in a temporary file merged on the fly.
class SortedKeys : public KeyStream {
 public:
  // `bytewise`: the keys compare as their bytes do (character keys), which the
  // sort then does without a call through `compare`.
  SortedKeys(size_t key_length, std::function<int(const uint8_t*, const uint8_t*)> compare, bool bytewise)
      : key_length_(key_length), item_(key_length + 4), compare_(std::move(compare)), bytewise_(bytewise) {}
  ~SortedKeys() {
    if (spill_ >= 0) ::close(spill_);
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
    // The runs share a bounded room for their buffers, however many there are.
    items_per_read_ = std::clamp<long>(long(kMergeBufferBytes / runs_.size() / item_), 64, 4096);
    for (size_t r = 0; r < runs_.size(); r++) {
      buffers_.emplace_back();
      positions_.push_back(0);
      if (!Refill(r)) return false;
    }
    // The tournament of the runs' first items: each inner node keeps the run that
    // lost there, node 0 the winner (a run used up loses to every other).
    const size_t n = runs_.size();
    std::vector<size_t> winner(2 * n);
    losers_.assign(n, 0);
    for (size_t r = 0; r < n; r++) winner[n + r] = r;
    for (size_t t = n - 1; t >= 1; t--) {
      const size_t a = winner[2 * t], b = winner[2 * t + 1];
      const bool a_wins = Beats(a, b);
      winner[t] = a_wins ? a : b;
      losers_[t] = a_wins ? b : a;
    }
    losers_[0] = n > 1 ? winner[1] : 0;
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
      last_run_ = -1;
      // Its next item plays its way up from the run's leaf: one match per level.
      for (size_t t = (r + runs_.size()) / 2; t > 0; t /= 2) {
        if (Beats(losers_[t], r)) std::swap(losers_[t], r);
      }
      losers_[0] = r;
    }
    const size_t r = losers_[0];
    if (UsedUp(r)) return false;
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
    uint64_t offset;
    long items;
  };
  static constexpr size_t kMergeBufferBytes = 1u << 20;  // the merge's read buffers, all runs together
  static constexpr size_t kWriteBytes = 64u << 10;       // a sorted run goes out this much at a time
  bool UsedUp(size_t r) const { return buffers_[r].empty(); }
  // Whether run a's current item comes before run b's.
  bool Beats(size_t a, size_t b) const {
    if (UsedUp(a)) return false;
    return UsedUp(b) || Less(Current(a), Current(b));
  }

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
    // In TMPDIR or beside the work tables, never where the system alone decides.
    if (spill_ < 0 && (spill_ = platform::OpenScratchFile()) < 0) {
      error_ = errno ? errno : EIO;
      return false;
    }
    const uint64_t offset = spilled_;
    std::vector<uint8_t> out;
    out.reserve(std::min<size_t>(kWriteBytes, order_.size() * item_));
    for (size_t k = 0; k < order_.size(); k++) {
      const uint8_t* item = chunk_.data() + size_t(order_[k]) * item_;
      out.insert(out.end(), item, item + item_);
      if (out.size() + item_ > kWriteBytes || k + 1 == order_.size()) {
        if (!platform::WriteFullyAt(spill_, spilled_, out.data(), out.size())) {
          error_ = errno ? errno : EIO;
          return false;
        }
        spilled_ += out.size();
        out.clear();
      }
    }
    runs_.push_back({offset, static_cast<long>(order_.size())});
    chunk_.clear();
    order_.clear();
    return true;
  }

  bool Refill(size_t r) {
    long items = std::min(runs_[r].items, items_per_read_);
    buffers_[r].resize(size_t(items) * item_);
    positions_[r] = 0;
    if (items == 0) return true;
    if (!platform::ReadFullyAt(spill_, runs_[r].offset, buffers_[r].data(), buffers_[r].size())) {
      error_ = errno ? errno : EIO;
      return false;
    }
    runs_[r].offset += uint64_t(items) * item_;
    runs_[r].items -= items;
    return true;
  }

  size_t key_length_, item_;
  std::function<int(const uint8_t*, const uint8_t*)> compare_;
  bool bytewise_;
  std::vector<uint8_t> chunk_;
  std::vector<uint32_t> order_;
  size_t next_ = 0;
  int spill_ = -1;        // the file of the sorted runs, once there is one
  uint64_t spilled_ = 0;  // its bytes
  long items_per_read_ = 4096;
  std::vector<Run> runs_;
  std::vector<std::vector<uint8_t>> buffers_;
  std::vector<size_t> positions_;
  std::vector<size_t> losers_;  // the runs' tournament (see Finish)
  std::vector<uint8_t> current_ = std::vector<uint8_t>(kMaxKeyLength + 4);
  long last_run_ = -1;
  int error_ = 0;
};

}  // namespace

void SetSortChunkBytes(size_t bytes) { sort_chunk_bytes = bytes < 64 ? 64 : bytes; }

std::unique_ptr<Index> Index::Build(const std::string& file_name, const KeyField& key, RecordSource& source,
                                    KitErrors& errors) {
  std::unique_ptr<Index> index(new Index(file_name, key, errors));
  if (!index->SetUpKey()) {
    errors.KitError(KitCode::KeyFieldNotFound, key.name);
    return nullptr;
  }
  index->file_.fd = platform::OpenWorkFile(file_name, O_RDWR | O_CREAT | O_TRUNC, 0644);
  if (index->file_.fd < 0) {
    errors.KitError(KitFailure::System(errno), file_name);
    return nullptr;
  }
  long count = source.Count();
  SortedKeys sorted(
      static_cast<size_t>(index->key_length_),
      [ix = index.get()](const uint8_t* a, const uint8_t* b) { return ix->CompareKeys(a, b); }, index->key_type_ == 0);
  sorted.Expect(static_cast<size_t>(count));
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
    const char* const at = records;  // a copy the key writes cannot change
    for (long i = 0; i < n; i++) {
      index->KeyInto(at + size_t(i) * size_t(rl), k);
      if (!sorted.Add(k.data(), static_cast<uint32_t>(first + i))) {
        errors.KitError(KitFailure::System(sorted.error()), file_name);
        return nullptr;
      }
    }
  }
  if (!sorted.Finish()) {
    errors.KitError(KitFailure::System(sorted.error()), file_name);
    return nullptr;
  }
  index->BulkLoad(sorted, count);
  if (index->file_.broken || !index->WriteHeader()) return nullptr;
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
  uint32_t out_first = file_.page_count;
  auto write_out = [&] {
    if (!out.empty() && !file_.broken &&
        !platform::WriteFullyAt(file_.fd, uint64_t(out_first) * kPageSize, out.data(), out.size()))
      Fail(KitFailure::System(errno), file_.name);
    out.clear();
    out_first = file_.page_count;
  };
  auto target = [&](size_t l, long j) { return items[l] / pages[l] + (j < items[l] % pages[l] ? 1 : 0); };
  // Adds one item to level l; a full page is written and handed to the level above.
  std::function<void(size_t, uint32_t, uint32_t, const uint8_t*, uint32_t)> add =
      [&](size_t l, uint32_t child, uint32_t recno, const uint8_t* key, uint32_t seq) {
        Level& lv = levels[l];
        uint8_t* e = Entry(lv.page, lv.items);
        Put32(e, child);
        Put32(e + 4, recno);
        std::memcpy(e + 8, key, static_cast<size_t>(key_length_));
        if (l > 0) lv.seqs.push_back(seq);
        lv.items++;
        if (lv.items < target(l, lv.index)) return;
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
      Fail(KitFailure::System(keys.error() ? keys.error() : EIO), file_.name);
      return;
    }
    // The keys come in (key, record) order, every record once: the record number
    // orders equal keys as their arrival would, and the sequences stay implied.
    add(0, 0, recno, key, recno);
  }
  next_seq_ = static_cast<uint32_t>(n) + 1;
  write_out();
}

}  // namespace veskor::kit
