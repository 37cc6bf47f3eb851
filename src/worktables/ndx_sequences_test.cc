// The sequences that order equal keys in an index: one index driven directly beside
// a model of its entries, through builds, appends, changes and removals out of record
// order, and files attached again.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "worktables/kit_test_dir.h"
#include "worktables/ndx_file_check.h"
#include "worktables/ndx_index.h"
#include "worktables/recording_kit_errors.h"

namespace veskor::kit {
namespace {

class SequenceTest : public ::testing::Test {
 protected:
  ScratchDir dir;
  RecordingKitErrors errors;
};

// One index driven directly, beside a model of its entries by (key, arrival). A
// build and appends in record order give every record its record number as
// sequence; the first change out of that order (a changed key, a record entered
// out of turn, a removal) must carry the order of equal keys over unchanged, and
// so must attaching a file whose entries are, or are not, in record order.
class SeqHarness : public RecordSource {
 public:
  static constexpr int kWidth = 4;
  explicit SeqHarness(RecordingKitErrors& errors) : errors_(errors) {}

  long Count() const override { return static_cast<long>(keys_.size()); }
  bool Indexed(long recno) const { return arrival_[size_t(recno - 1)] != 0; }
  // The record after `recno` in the model's order; 0 when there is none.
  long Successor(long recno) const {
    auto before = [&](long a, long b) {
      const std::string &ka = keys_[size_t(a - 1)], &kb = keys_[size_t(b - 1)];
      return ka != kb ? ka < kb : arrival_[size_t(a - 1)] < arrival_[size_t(b - 1)];
    };
    long next = 0;
    for (long n = 1; n <= Count(); n++)
      if (Indexed(n) && before(recno, n) && (next == 0 || before(n, next))) next = n;
    return next;
  }
  long Read(long first, long count, std::vector<char>& scratch, const char*& records, KitErrors&) override {
    scratch.clear();
    for (long n = first; n < first + count; n++) {
      scratch.push_back(' ');
      scratch.insert(scratch.end(), keys_[size_t(n - 1)].begin(), keys_[size_t(n - 1)].end());
    }
    records = scratch.data();
    return count;
  }
  int RecordLength() const override { return 1 + kWidth; }

  static std::string Key(const std::string& text) { return (text + "    ").substr(0, kWidth); }

  void Build(const std::vector<std::string>& keys) {
    for (const std::string& k : keys) {
      keys_.push_back(Key(k));
      arrival_.push_back(++clock_);
    }
    index_ = Index::Build("SEQ.NDX", field_, *this, errors_);
    ASSERT_TRUE(index_);
  }
  void Append(const std::string& key) { Enter(Count() + 1, key); }
  void Enter(long recno, const std::string& key) {
    if (recno > Count()) keys_.resize(size_t(recno)), arrival_.resize(size_t(recno), 0);
    keys_[size_t(recno - 1)] = Key(key);
    arrival_[size_t(recno - 1)] = ++clock_;
    index_->Insert(recno, Key(key));
  }
  void Rekey(long recno, const std::string& key) {
    index_->Rekey(recno, keys_[size_t(recno - 1)], Key(key));
    keys_[size_t(recno - 1)] = Key(key);
    arrival_[size_t(recno - 1)] = ++clock_;
  }
  void Remove(long recno) {
    index_->Remove(recno, keys_[size_t(recno - 1)]);
    arrival_[size_t(recno - 1)] = 0;
  }
  // Closes the file and attaches it again for a table of `record_count` records;
  // the ones the model does not have yet come with blank keys and without entries.
  // The file as closed must hold what another xBase reader expects of it; `edit`
  // then changes it before it is attached.
  void Reattach(long record_count, const std::function<void(std::string& file)>& edit = {}) {
    ASSERT_TRUE(index_->Close());
    index_.reset();
    std::vector<long> indexed;
    for (long n = 1; n <= Count(); n++)
      if (arrival_[size_t(n - 1)] != 0) indexed.push_back(n);
    ASSERT_EQ(NdxFileProblems("SEQ.NDX", &indexed), "");
    if (edit) {
      std::string file = ReadFile("SEQ.NDX");
      edit(file);
      WriteFile("SEQ.NDX", file);
    }
    if (record_count > Count()) {
      keys_.resize(size_t(record_count), Key(""));
      arrival_.resize(size_t(record_count), 0);
    }
    index_ = Index::Attach("SEQ.NDX", {field_}, *this, errors_);
    ASSERT_TRUE(index_);
  }

  // The index's order, forwards and backwards, every key's FindAll and Find, and
  // Verify, against the model.
  void Check() {
    std::vector<long> want;
    for (long n = 1; n <= Count(); n++)
      if (arrival_[size_t(n - 1)] != 0) want.push_back(n);
    std::sort(want.begin(), want.end(), [&](long a, long b) {
      const std::string &ka = keys_[size_t(a - 1)], &kb = keys_[size_t(b - 1)];
      return ka != kb ? ka < kb : arrival_[size_t(a - 1)] < arrival_[size_t(b - 1)];
    });
    std::vector<long> forward, backward;
    for (long r = index_->First(); r != 0 && forward.size() <= want.size(); r = index_->Next(r, keys_[size_t(r - 1)]))
      forward.push_back(r);
    for (long r = index_->Last(); r != 0 && backward.size() <= want.size();
         r = index_->Previous(r, keys_[size_t(r - 1)]))
      backward.insert(backward.begin(), r);
    ASSERT_EQ(forward, want);
    ASSERT_EQ(backward, want);
    for (const char* text : {"K0", "K1", "K2", "K3", "ZZ"}) {
      std::vector<long> equal;
      for (long r : want)
        if (keys_[size_t(r - 1)] == Key(text)) equal.push_back(r);
      std::vector<uint32_t> found;
      index_->FindAll(Key(text), found);
      ASSERT_EQ(std::vector<long>(found.begin(), found.end()), equal) << text;
      ASSERT_EQ(index_->Find(Key(text)), equal.empty() ? 0 : equal.front()) << text;
    }
    ASSERT_EQ(index_->Verify(), "");
    ASSERT_TRUE(errors_.seen.empty());
  }

 private:
  RecordingKitErrors& errors_;
  KeyField field_{"K", 'C', 1, kWidth};
  std::unique_ptr<Index> index_;
  std::vector<std::string> keys_;  // by record number, from 1
  std::vector<uint64_t> arrival_;  // 0: not in the index
  uint64_t clock_ = 0;
};

TEST_F(SequenceTest, EqualKeysKeepTheirOrderWhenSequencesStopFollowingRecordNumbers) {
  auto cycling = [](int count, int from) {  // K0 K1 K2 interleaved, not in key order
    std::vector<std::string> keys;
    for (int i = from; i < from + count; i++) keys.push_back("K" + std::to_string((i * 7) % 3));
    return keys;
  };
  auto appends = [&](SeqHarness& h, int count, int from) {
    for (const std::string& k : cycling(count, from)) {
      h.Append(k);
      ASSERT_NO_FATAL_FAILURE(h.Check());
    }
  };
  struct Case {
    const char* name;
    std::function<void(SeqHarness&)> run;
  } cases[] = {
      {"changed keys",
       [&](SeqHarness& h) {
         h.Build(cycling(300, 0));
         appends(h, 60, 300);
         h.Rekey(17, "K1");  // behind every K1, the appended ones too
         ASSERT_NO_FATAL_FAILURE(h.Check());
         appends(h, 60, 360);
         h.Rekey(350, "K0");
         h.Rekey(17, "K2");
         h.Remove(100);
         ASSERT_NO_FATAL_FAILURE(h.Check());
         appends(h, 30, 420);
       }},
      {"a record entered out of turn",
       [&](SeqHarness& h) {
         h.Build(cycling(300, 0));
         appends(h, 20, 300);
         h.Enter(323, "K1");  // before 321 and 322
         ASSERT_NO_FATAL_FAILURE(h.Check());
         h.Enter(321, "K1");
         h.Enter(322, "K1");
         ASSERT_NO_FATAL_FAILURE(h.Check());
         appends(h, 40, 323);
       }},
      {"the last record removed and entered again",
       [&](SeqHarness& h) {
         h.Build(cycling(300, 0));
         appends(h, 10, 300);
         h.Remove(310);
         ASSERT_NO_FATAL_FAILURE(h.Check());
         h.Enter(310, "K2");
         ASSERT_NO_FATAL_FAILURE(h.Check());
         appends(h, 20, 310);
         h.Remove(5);
         h.Enter(5, "K2");
         ASSERT_NO_FATAL_FAILURE(h.Check());
         appends(h, 10, 330);
       }},
      {"an empty build",
       [&](SeqHarness& h) {
         h.Build({});
         appends(h, 200, 0);
         h.Rekey(1, "K2");
         ASSERT_NO_FATAL_FAILURE(h.Check());
         appends(h, 50, 200);
       }},
      {"attached in record order, more records than entries",
       [&](SeqHarness& h) {
         std::vector<std::string> keys;
         for (int i = 0; i < 200; i++) keys.push_back("K" + std::to_string(i / 70));  // runs of 70
         h.Build(keys);
         h.Reattach(205);  // records 201 to 205 without entries
         ASSERT_NO_FATAL_FAILURE(h.Check());
         const std::vector<std::string> entered = cycling(3, 0);
         for (long n = 201; n <= 203; n++) {
           h.Enter(n, entered[size_t(n - 201)]);
           ASSERT_NO_FATAL_FAILURE(h.Check());
         }
         h.Enter(205, "K1");
         ASSERT_NO_FATAL_FAILURE(h.Check());
         h.Enter(204, "K1");
         appends(h, 40, 3);
         h.Rekey(150, "K0");
         ASSERT_NO_FATAL_FAILURE(h.Check());
       }},
      {"attached out of record order",
       [&](SeqHarness& h) {
         std::vector<std::string> keys;
         for (int i = 0; i < 200; i++) keys.push_back("K" + std::to_string(2 - i / 70));
         h.Build(keys);
         appends(h, 20, 0);
         h.Reattach(220);
         ASSERT_NO_FATAL_FAILURE(h.Check());
         appends(h, 40, 20);
         h.Rekey(3, "K2");
         ASSERT_NO_FATAL_FAILURE(h.Check());
       }},
  };
  // With the usual cache and with one that writes back and reloads pages all the time.
  for (size_t floor : {kIndexCacheFloorPages, size_t(2)}) {
    SetIndexCache(floor, floor == 2 ? 0 : kIndexCacheBudgetPages);
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (floor == 2 ? ", tiny cache" : ""));
      SeqHarness h(errors);
      c.run(h);
      if (HasFatalFailure()) break;
      ASSERT_NO_FATAL_FAILURE(h.Check());
    }
  }
  SetIndexCache(kIndexCacheFloorPages, kIndexCacheBudgetPages);
}

// Removals and key changes out of every place of a leaf, its last one too, small
// moves (a count going up or down by one) and long ones, among runs of equal keys:
// every file closed on the way must keep each branch key the last key of its child
// (Reattach checks the pages as another reader would), and the index must go on
// agreeing with the model after being attached again.
TEST_F(SequenceTest, RemovedAndMovedKeysLeaveEveryBranchKeyTheLastKeyOfItsChild) {
  for (size_t floor : {kIndexCacheFloorPages, size_t(2)}) {
    SetIndexCache(floor, floor == 2 ? 0 : kIndexCacheBudgetPages);
    SCOPED_TRACE(floor == 2 ? "tiny cache" : "usual cache");
    std::mt19937 rng(7);
    auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); };
    auto key = [](int k) { return std::to_string(10000 + k).substr(1); };  // "0000" to "9999", in numeric order
    std::vector<int> value;                                                // each record's key as a number
    SeqHarness h(errors);
    std::vector<std::string> keys;
    for (int i = 0; i < 4000; i++) {
      value.push_back(pick(3000));
      keys.push_back(key(value.back()));
    }
    h.Build(keys);
    // Records changed lately, whose leaves the index knows: their changes move them
    // inside that leaf when they can.
    std::vector<long> recent;
    for (int step = 1; step <= 12000; step++) {
      long recno = 1 + pick(static_cast<int>(h.Count()));
      if (!recent.empty() && pick(2)) recno = recent[size_t(pick(static_cast<int>(recent.size())))];
      const size_t at = size_t(recno - 1);
      const int op = pick(10);
      if (!h.Indexed(recno)) {
        value[at] = pick(3000);
        h.Enter(recno, key(value[at]));
      } else if (op < 2) {  // a count up or down by one
        value[at] = std::max(0, std::min(9999, value[at] + (pick(2) ? 1 : -1)));
        h.Rekey(recno, key(value[at]));
      } else if (op < 5) {  // down past a few neighbours: mostly a move inside the leaf
        value[at] = std::max(0, value[at] - 1 - pick(30));
        h.Rekey(recno, key(value[at]));
      } else if (op < 6) {
        value[at] = pick(3000);
        h.Rekey(recno, key(value[at]));
      } else if (op < 7) {
        h.Remove(recno);
      } else if (op < 8) {  // the entry after it: it may become its leaf's last
        if (const long next = h.Successor(recno); next != 0) h.Remove(next);
      } else {
        value.push_back(pick(3000));
        h.Append(key(value.back()));
        recno = h.Count();
      }
      if (recent.size() < 64)
        recent.push_back(recno);
      else
        recent[size_t(step % 64)] = recno;
      if (step % 400 == 0) {
        ASSERT_NO_FATAL_FAILURE(h.Reattach(h.Count())) << "step " << step;
        ASSERT_NO_FATAL_FAILURE(h.Check()) << "step " << step;
      }
    }
  }
  SetIndexCache(kIndexCacheFloorPages, kIndexCacheBudgetPages);
}

// A file of another writer whose branch keys only bound their children from above
// (as a search tree it is sound) is taken as it is, and written back with each
// branch key the last key of its child.
TEST_F(SequenceTest, BranchKeysAboveTheirChildrenBecomeTheirLastKeys) {
  SeqHarness h(errors);
  std::vector<std::string> keys;
  for (int i = 0; i < 600; i++) keys.push_back(std::to_string(10000 + 2 * i).substr(1));  // even numbers
  h.Build(keys);
  int raised = 0;
  ASSERT_NO_FATAL_FAILURE(h.Reattach(h.Count(), [&](std::string& file) {
    const size_t root = U32(file, 0) * 512, entry = U16(file, 18);
    ASSERT_NE(U32(file, root + 4), 0u) << "the root is a branch page";
    for (size_t i = 0; i < U32(file, root); i++) {  // each branch key one above its child's last key
      std::string& bytes = file;
      const size_t at = root + 4 + i * entry + 8;
      bytes.replace(at, 4, std::to_string(10000 + std::stoi(bytes.substr(at, 4)) + 1).substr(1));
      raised++;
    }
  }));
  ASSERT_GT(raised, 0);
  ASSERT_NE(NdxFileProblems("SEQ.NDX"), "");
  ASSERT_NO_FATAL_FAILURE(h.Check());
  h.Append("0001");
  ASSERT_NO_FATAL_FAILURE(h.Reattach(h.Count()));  // checks the file written back
  ASSERT_NO_FATAL_FAILURE(h.Check());
}

}  // namespace
}  // namespace veskor::kit
