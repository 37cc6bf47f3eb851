// One single-key .NDX index: a B+ tree of 512-byte pages on disk, read and written
// through a bounded write-back cache of pages (ndx_page_cache.h). The tree is ordered by (key,
// entry sequence): every key entering the index gets the next sequence number, so
// equal keys keep their order of arrival and one entry is found in O(log n) even in
// a long run of equal keys; a build gives each entry its record number instead,
// which orders equal keys the same way. Sequences live only in memory (one per
// record, one per separator); attaching a file rebuilds them from the file's own
// order. While every record's sequence is its record number (a build, then appends
// in record order) the per-record ones are implied and take no memory.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/short_bytes.h"
#include "worktables/ndx_page_cache.h"
#include "worktables/page_map.h"
#include "worktables/table_kit.h"

namespace veskor::kit {

constexpr int kMaxKeyLength = 100;

// Where the key lives in a record (offset counts the deletion flag) and how it reads.
struct KeyField {
  std::string name;
  char type = 'C';
  int offset = 0;
  int width = 0;
};

// Bytes of keys an index build sorts in memory before it spills a sorted run to a
// temporary file (the value below unless changed; small values make tests reach the
// merge). A million keys of SESSION make about ten runs, merged in one pass.
constexpr size_t kSortChunkBytes = 2u << 20;
void SetSortChunkBytes(size_t bytes);

// How often index pages split, borrowed an entry from a sibling or merged, over
// the whole process (for tests and benchmarks).
struct PageActivity {
  long splits = 0;
  long borrows = 0;
  long merges = 0;
  long known_leaf_moves = 0;  // changed keys moved inside the leaf remembered for the record
};
// The counts so far, of every thread of the process.
PageActivity IndexPageActivity();
// The records index builds read back from their tables so far, of every thread of the
// process: none for a build from keys sorted as the records were stored.
long IndexBuildRecordsRead();

// Reads the records of the table for a build: record `n` (1-based) into `out`.
class RecordSource {
 public:
  virtual ~RecordSource() = default;
  virtual long Count() const = 0;
  // Points `records` at consecutive records from record `first`, side by side: the
  // first `count` of them or fewer (at least one), in the source's own memory or read
  // into `scratch`. How many; 0 on failure, reported through `errors`.
  virtual long Read(long first, long count, std::vector<char>& scratch, const char*& records, KitErrors& errors) = 0;
  virtual int RecordLength() const = 0;
};

class SortedKeys;

// Keys in ascending (key, record) order for a build.
class KeyStream {
 public:
  virtual ~KeyStream() = default;
  virtual bool Next(const uint8_t*& key, uint32_t& recno) = 0;
  virtual int error() const = 0;  // the errno of a failed Next
};

class Index {
 public:
  ~Index();
  Index(const Index&) = delete;
  Index& operator=(const Index&) = delete;

  // Builds `file_name` afresh over every record of `source` (equal keys in record
  // order). Null after a KitError when the file cannot be written. `presorted`, when
  // it holds the keys of all the records in order (added as they were stored), saves
  // reading them and most of the sort.
  static std::unique_ptr<Index> Build(const std::string& file_name, const KeyField& key, RecordSource& source,
                                      KitErrors& errors, SortedKeys* presorted = nullptr);
  // Opens an existing index of a table whose fields are `fields` (the key expression
  // names the key field) and whose records `records` reads. Null after a KitError
  // when the file cannot be read, names no field (601), or is damaged (100): its tree
  // is out of order, or an entry's key is not the key of the record it names.
  static std::unique_ptr<Index> Attach(const std::string& file_name, const std::vector<KeyField>& fields,
                                       RecordSource& records, KitErrors& errors);

  // The key of a record image as this index stores it (character: the field's text
  // cut to the key length; numeric and date: a little-endian double).
  std::string KeyOf(const char* record);
  // KeyOf into `key`; inline for character keys, which every Append and PutRec makes.
  void KeyInto(const char* record, std::string& key) {
    if (key_type_ == 0) {
      key.resize(static_cast<size_t>(key_length_));
      MoveBytes(key.data(), record + key_.offset, static_cast<size_t>(key_length_));
      return;
    }
    ConvertedKeyInto(record, key);
  }
  // True when two record images have the same character key bytes (false for numeric
  // and date keys, whose texts must be converted to be compared).
  bool SameKey(const char* a, const char* b) const {  // inline: every PutRec asks each index
    return key_type_ == 0 && SameBytes(a + key_.offset, b + key_.offset, static_cast<size_t>(key_length_));
  }
  // The search key for Find: blank-padded or cut to the key length (character), or
  // converted (numeric, date); false when a numeric or date text does not convert.
  bool SearchKey(std::string_view text, std::string& key) const;

  // The record enters the index after every entry with an equal key.
  void Insert(long recno, const std::string& key);
  // Takes the record's entry out; `key` is the key it entered with.
  void Remove(long recno, const std::string& key);
  // Remove with `old_key`, then Insert with `new_key`; an entry whose new place is in
  // the same leaf moves there without a second descent.
  void Rekey(long recno, const std::string& old_key, const std::string& new_key);

  // Record numbers in index order; 0 when there is none (or the index failed).
  long First();
  long Last();
  long Next(long recno, const std::string& key);
  long Previous(long recno, const std::string& key);
  // First record whose key equals `key` exactly (a key from SearchKey); 0 if none.
  long Find(const std::string& key);
  // Appends the records of every entry whose key equals `key` to `records`, in
  // index order, without reading them; how many it appended. Keys asked for in
  // rising order are found from the leaf where the last one ended, or the next.
  long FindAll(const std::string& key, std::vector<uint32_t>& records);
  // The first record, in index order, of an entry with `key` that `passed` does not
  // hold for (it holds for a first part of them only); 0 when there is none. A key
  // asked for again goes on where its last answer lay while the tree is unchanged and
  // `passed` still holds for the entry before that answer: a key asked for many times
  // in turn with others costs a read of its leaf every few answers, not a walk from
  // the start of its run.
  long FindFirst(const std::string& key, const std::function<bool(uint32_t)>& passed);
  // Prefetches the place slots a FindFirst of `key` reads first.
  void PrefetchFirst(const std::string& key) const;

  // Writes changed pages and the header; false with errno on a failed write.
  bool Flush();
  // Flush, then close the file; false with errno when either failed.
  bool Close();

  // Checks the whole tree (order, separators the last keys of their subtrees, fill,
  // depth, one entry per indexed record);
  // empty when sound, otherwise what is wrong.
  std::string Verify();

  const std::string& file_name() const { return file_.name; }
  const KeyField& key_field() const { return key_; }
  // The key field now lies at `offset` of the record (same width: the keys stay).
  void MoveKey(int offset) { key_.offset = offset; }
  int key_length() const { return key_length_; }
  bool broken() const { return file_.broken; }

 private:
  class PageRef;
  struct PathStep {
    uint32_t page;
    int child;          // index of the child taken in that page
    bool last = false;  // the child taken was the page's last (set by DescendTo)
  };

  Index(const std::string& file_name, const KeyField& key, KitErrors& errors);
  bool SetUpKey();
  bool WriteHeader();
  bool ReadHeader(const std::vector<KeyField>& fields);

  uint32_t AllocatePage();
  void FreePage(uint32_t page);
  void Fail(KitFailure failure, const std::string& detail) { file_.Fail(failure, detail); }

  // Per-record sequences. Every read and write goes through these, so the implied
  // identity and the written-out table cannot disagree.
  uint32_t SeqOf(long recno) const {  // 0: not in the index
    if (recno < 1 || static_cast<size_t>(recno) > seq_slots_) return 0;
    if (seq_identity_) return static_cast<uint64_t>(recno) < next_seq_ ? static_cast<uint32_t>(recno) : 0;
    return seq_of_rec_[static_cast<size_t>(recno) - 1];
  }
  size_t SeqSlots() const { return seq_slots_; }  // records 1..this have a sequence slot
  void ResetSeqs(size_t slots);                   // no record in the index, `slots` records known
  inline void GrowSeqs(size_t slots);
  // Gives the record the next sequence; any record but the next in record order ends
  // the identity.
  inline uint32_t TakeNextSeq(long recno);
  void ClearSeq(long recno);  // the record leaves the index
  void MaterialiseSeqs();     // writes the identity out for records 1..next_seq_-1
  long IndexedCount() const;

  // Entries and their order; inline for the searches through a page (ndx_internal.h).
  // Entry `i` of a page, after the page's 4-byte count.
  uint8_t* Entry(uint8_t* page, int i) const { return page + 4 + static_cast<size_t>(i) * entry_size_; }
  const uint8_t* Entry(const uint8_t* page, int i) const { return page + 4 + static_cast<size_t>(i) * entry_size_; }
  inline int CompareKeys(const uint8_t* a, const uint8_t* b) const;
  // CompareKeys(a, b) == 0; character keys as one compare of their bytes.
  inline bool EqualKeys(const uint8_t* a, const uint8_t* b) const;
  inline int Compare(const uint8_t* ka, uint32_t sa, const uint8_t* kb, uint32_t sb) const;
  inline int LeafCount(const uint8_t* page) const;
  inline int InnerCount(const uint8_t* page) const;
  inline uint32_t LeafSeq(const uint8_t* page, int i) const;
  inline uint32_t SepSeq(uint32_t page, int i) const;
  bool DescendTo(const uint8_t* key, uint32_t seq, std::vector<PathStep>& path, uint32_t& leaf);
  int LeafLowerBound(const uint8_t* page, const uint8_t* key, uint32_t seq, bool upper) const;
  // DescendTo (into `path_`) and the LeafLowerBound of the leaf reached; false when a
  // page cannot be read.
  bool DescendToBound(const uint8_t* key, uint32_t seq, bool upper, uint32_t& leaf, int& pos);
  uint32_t AdjacentLeaf(std::vector<PathStep>& path, bool forward);
  long EntryAfterPath(std::vector<PathStep>& path, uint32_t leaf, int pos);
  long EntryBeforePath(std::vector<PathStep>& path, uint32_t leaf, int pos);
  long Edge(bool last);
  long FindInTree(const std::string& key);
  uint64_t HashKey(const uint8_t* key) const;
  inline void Changed();                        // the tree changed: forget the remembered answers
  long At(uint32_t leaf, int pos, long recno);  // remembers where answer `recno` lies

  void InsertIntoParent(std::vector<PathStep>& path, size_t level, const uint8_t* key, uint32_t seq,
                        uint32_t right_page);
  void Rebalance(std::vector<PathStep>& path, size_t level, uint32_t page);
  // Remove; when `new_key` (key length bytes) is given and its place lies inside the
  // same leaf, the entry is put there as Insert would and the answer is true.
  bool RemoveAndPlace(long recno, const std::string& key, const uint8_t* new_key);
  // RemoveAndPlace without a descent, for an entry found in the leaf it last went into
  // whose new place lies strictly inside that leaf; false (nothing changed) otherwise.
  bool MoveInKnownLeaf(long recno, const uint8_t* new_key);
  // The last entry of the leaf `path` leads to is now (`key`, `seq`): the branch key
  // that bounds the leaf becomes it. Every branch key is the last key of the subtree
  // to its left, as other dBASE readers of the file expect (and inserts rely on).
  void BoundLeafBy(const std::vector<PathStep>& path, const uint8_t* key, uint32_t seq);
  void NoteLeaf(long recno, uint32_t leaf);  // where the record's entry went
  uint32_t RightmostLeaf();                  // the last leaf in index order (0 after a failure)
  // Puts entry (`recno`, `key`) at `pos` of leaf `p` holding `n` entries (n < max).
  void PlaceInLeaf(uint8_t* p, int n, int pos, long recno, const uint8_t* key);
  void BulkLoad(KeyStream& keys, long count);
  // KeyInto without the report of a key that does not convert; false for one.
  bool MakeKey(const char* record, std::string& key) const;
  void ConvertedKeyInto(const char* record, std::string& key);  // numeric and date keys
  bool Walk(uint32_t page, int depth, int& leaf_depth, std::string& last, std::vector<bool>& visited,
            uint64_t& entry_sum);
  // Whether the entries walked (`entry_sum`) name their records with the records' keys.
  // False too when the records cannot be read (reported as such).
  bool EntriesMatchRecords(RecordSource& records, uint64_t entry_sum);
  struct Bound {
    bool set = false;
    std::string key;
    uint32_t seq = 0;
  };
  // `last`: the last entry of the subtree (none when it is empty).
  std::string VerifyPage(uint32_t page, int depth, const Bound& low, const Bound& high, long& entries,
                         std::vector<bool>& seen, Bound& last);

  IndexFile file_;
  IndexPageCache cache_{file_};
  KeyField key_;
  bool header_dirty_ = false;

  int key_length_ = 0;
  int key_type_ = 0;  // 0 character, 1 numeric or date
  int entry_size_ = 0;
  int leaf_max_ = 0;
  int inner_max_ = 0;
  uint32_t root_ = 1;
  int height_ = 1;  // levels; 1 = the root is a leaf

  // Per record (recno - 1): its entry's sequence, 0 = not in the index; seq_slots_
  // records. Empty while seq_identity_: then records 1..next_seq_-1 are in the index
  // with their record numbers as sequences, and no other record is.
  std::vector<uint32_t> seq_of_rec_;
  size_t seq_slots_ = 0;
  bool seq_identity_ = true;
  // Per inner page: the sequences of its separators. Leaves, most of the pages, hold
  // none and take no room here.
  class PageSeqs {
   public:
    // The list of `page`, made empty when it has none yet. References stay good
    // while lists are added.
    std::vector<uint32_t>& operator[](uint32_t page) {
      uint32_t at = slot_.Find(page);
      if (at == 0) {
        lists_.emplace_back();
        at = static_cast<uint32_t>(lists_.size());
        slot_.Set(page, at);
      }
      return lists_[at - 1];
    }
    // Sequence `i` of `page`; 0 when it has none.
    uint32_t At(uint32_t page, size_t i) const {
      const uint32_t at = slot_.Find(page);
      if (at == 0) return 0;
      const std::vector<uint32_t>& list = lists_[at - 1];
      return i < list.size() ? list[i] : 0;
    }
    size_t Size(uint32_t page) const {
      const uint32_t at = slot_.Find(page);
      return at != 0 ? lists_[at - 1].size() : 0;
    }
    void Clear(uint32_t page) {
      if (const uint32_t at = slot_.Find(page)) lists_[at - 1].clear();
    }
    void Reset() {
      slot_.Clear();
      lists_.clear();
    }

   private:
    PageMap slot_;  // per page with a list: 1 + its list's place in lists_
    std::deque<std::vector<uint32_t>> lists_;
  };
  PageSeqs sep_seq_;
  std::vector<uint32_t> free_pages_;
  std::vector<bool> page_free_;  // per page: on the free list
  // Per record (recno - 1): the leaf its entry last went into (0: not known), a hint
  // checked before use. Kept only once a key has changed, sized to SeqSlots() then.
  std::vector<uint32_t> leaf_of_rec_;
  // Counts changes of the tree's pages (a page allocated or freed, a build); the last
  // leaf found is good while the count it was found at holds.
  uint64_t shape_ = 1;
  uint64_t rightmost_shape_ = 0;
  uint32_t rightmost_leaf_ = 0;
  std::vector<PathStep> path_;  // the path of the current search or change
  // The leaf where the last FindAll ended and its path, good while `finger_shape_`
  // is the shape.
  std::vector<PathStep> finger_path_;
  uint32_t finger_leaf_ = 0;
  uint64_t finger_shape_ = 0;
  std::vector<PathStep> finger_back_;  // room for a step back from the finger
  // Where FindFirst's last answer for a key lay in the key's run: the records of the
  // entries from that answer on (a few of them, with `taken` of them passed since),
  // and where the entries after them lie. Kept per key in one of the slots of two
  // groups chosen by hashes of the key (a new key takes an empty one or the one used
  // longest ago), for the tree of `generation`. A key that loses its place walks its
  // run from the start again: the slots are few bytes each, so that many fit.
  static constexpr int kRunRecords = 8;
  struct RunPlace {
    uint32_t generation = 0;  // RunGeneration() it was noted at; 0: the slot is empty
    uint32_t used = 0;        // when it was last used (of the slots a key may have)
    uint32_t before = 0;      // the entry before records[taken] (passed); 0: that one starts the run
    uint32_t leaf = 0;        // the leaf of the entries after the records, from `pos` on
    uint32_t next_leaf = 0;   // the leaf after it in index order; 0: not known (or none)
    uint16_t pos : 15 = 0;
    uint16_t ended : 1 = 0;  // no entry of the key follows the records
    uint8_t taken = 0, count = 0;
    uint32_t records[kRunRecords];
  };
  // The generation as the places keep it: its low half, never 0 (Changed empties
  // the places when the half would come round to 0).
  uint32_t RunGeneration() const { return static_cast<uint32_t>(generation_); }
  std::vector<RunPlace> run_places_;
  std::vector<char> run_keys_;  // the key of each slot, key length bytes each
  // A byte of the hash of each slot's key (never 0), so that a search for a key looks
  // at the few bytes of its groups and reads only the slot that may be its own: the
  // slots are many and lie far apart in memory.
  std::vector<uint8_t> run_tags_;
  // The first slots of the two groups of slots a key's hash picks.
  void RunGroups(uint64_t hash, size_t group[2]) const;
  uint32_t run_clock_ = 0;
  // From the entry at `from` of `leaf` (-1: the start of the key's run there; `path`
  // leads to the leaf) on, the first record that `passed` does not hold for, with
  // `before` the last passed one before it; notes the place in `place`.
  long FirstNotPassed(const uint8_t* key, std::vector<PathStep>& path, uint32_t leaf, int from, uint32_t before,
                      const std::function<bool(uint32_t)>& passed, RunPlace& place);
  // Fills `place` from the answer at `pos` of `leaf` (page bytes `p`) on; `path`, when
  // given, leads to the leaf and finds the leaf after it.
  void NotePlace(RunPlace& place, const uint8_t* p, uint32_t leaf, int pos, uint32_t before, const uint8_t* key,
                 const std::vector<PathStep>* path);
  // Goes on after every record of `place` was passed; -1 when the leaf cannot tell.
  long ContinueRun(const uint8_t* key, RunPlace& place, const std::function<bool(uint32_t)>& passed);
  // The leaf where the run of `key` starts, found from the finger's leaf or the one
  // after it by their keys as they stand, with its path in `path`; 0 when they
  // cannot tell (the search then descends from the root).
  uint32_t FingerLeaf(const uint8_t* key, std::vector<PathStep>& path);
  // The leaf the last Insert without a split went into, and whether it was the last
  // leaf; forgotten when the tree's shape changes (a split, any Remove).
  struct InsertHint {
    uint32_t leaf = 0;
    bool rightmost = false;
  };
  InsertHint hint_;
  int hint_misses_ = 0;      // inserts in a row that missed the hint (up to a limit)
  uint32_t hint_pause_ = 0;  // counts inserts while the hint is paused
  // Where an answer lies in the tree: its leaf (0: not known), position and record.
  struct Cursor {
    uint32_t leaf = 0;
    int pos = 0;
    long recno = -1;
  };
  // Answers of Find since the tree last changed, by a hash of the key (one answer per
  // slot; an answer of an older generation is out of date), and the answers of First
  // and Last (record -1: not known) and where the last answer lies.
  struct Remembered {
    uint64_t generation = 0;
    uint64_t hash = 0;
    Cursor at;
  };
  std::vector<Remembered> found_;
  std::vector<char> found_keys_;  // the keys of found_, key length bytes each, side by side
  uint64_t generation_ = 1;
  Cursor first_, last_, cursor_;
  uint32_t next_seq_ = 1;
};

}  // namespace veskor::kit
