// A random-operation test of the kit: 10^5 operations on a table with two indexes
// (a 3-character key and a 100-character key, four entries to a page) run on the
// kit and on an obviously-right model made of sorted sets; the observable state is
// compared after every step and the whole order of both indexes now and then. It runs
// with the usual caches and with tiny ones that write back and reload record blocks and
// index pages all the time; at the end the file, read afresh, must hold the model's records.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <set>
#include <tuple>

#include "worktables/kit_test_dir.h"
#include "worktables/ndx_index.h"
#include "worktables/recording_kit_errors.h"
#include "worktables/table_kit.h"

namespace veskor::kit {
namespace {

// With the one deletion flag byte a dBASE record starts with, these widths make records of 1 + 3 +
// 100 + 5 = 109 bytes. The cache sizes at the end of the file are worked out from that.
constexpr int kW1 = 3, kW2 = 100, kWV = 5;
const char* const kIndexName[2] = {"K1IX", "K2IX"};
const char* const kKeyField[2] = {"K1", "K2"};
// So few keys put thousands of records under equal keys, so the order among equals is tested all
// the time. Some keys are prefixes of others (A and AB), and the empty text gives an all-blank
// key.
const char* const kAlphabet1[] = {"", "A", "B", "AB", "BA", "C"};
const char* const kAlphabet2[] = {"", "X", "Y", "XY", "YX", "Z"};

// Cuts as well as fills: a text longer than `width` loses its end.
std::string Pad(std::string s, size_t width) {
  s.resize(width, ' ');
  return s;
}

// The model: records as field texts, each index a set ordered by (key, arrival).
struct Model {
  // Field texts are kept at full width, blanks included, so that they compare directly with what
  // FieldGet returns.
  struct Rec {
    std::string k[2], v;
  };
  using Entry = std::tuple<std::string, uint64_t, long>;
  std::vector<Rec> recs;  // recs[n - 1] is record n
  std::set<Entry> order[2];
  // seq[d][n - 1] is the arrival number of record n in index d. Without it the record's entry in
  // order[d] could not be rebuilt to find or erase it.
  std::vector<uint64_t> seq[2];
  bool stale[2] = {false, false};  // file not kept up to date while detached
  // The index numbers (0 or 1) in the order they were attached. `ctl` is a position in this list,
  // not an index number: with {1, 0} attached and ctl 0, index 1 controls. A ctl of -1 means
  // record order.
  std::vector<int> attached;
  int ctl = -1;
  uint64_t counter = 1;
  Rec buffer;
  long recno = 0;
  bool eof = false, bof = false;

  Model() { buffer = Blank(); }
  static Rec Blank() { return {{Pad("", kW1), Pad("", kW2)}, Pad("", kWV)}; }
  long count() const { return static_cast<long>(recs.size()); }
  bool Attached(int d) const { return std::find(attached.begin(), attached.end(), d) != attached.end(); }

  // Takes the key from `recs`, so the record must be stored there first. The fresh arrival number
  // puts the entry behind all others of its key: a record that leaves key AB and later returns to
  // it comes last among the ABs.
  void Enter(int d, long n) {
    seq[d].resize(recs.size(), 0);
    seq[d][n - 1] = counter++;
    order[d].insert({recs[n - 1].k[d], seq[d][n - 1], n});
  }
  // A write makes a detached index stale even if its key did not change. That is stricter than
  // needed, but it keeps the rule for reattaching simple.
  void Touched() {
    for (int d = 0; d < 2; d++)
      if (!Attached(d)) stale[d] = true;
  }
  void Append() {
    recs.push_back(buffer);
    recno = count();
    eof = bof = false;
    for (int d : attached) Enter(d, recno);
    Touched();
  }
  void PutRec(long n) {
    // A number outside the table appends instead, which also covers record 0, when there is no
    // current record.
    if (n <= 0 || n > count()) return Append();
    // The old keys are needed below to erase the old entries, after the record itself has been
    // overwritten.
    Rec old = recs[n - 1];
    recs[n - 1] = buffer;
    recno = n;
    for (int d : attached) {
      // An unchanged key keeps its arrival number, and so its place among equal keys.
      if (old.k[d] == buffer.k[d]) continue;
      // This must come before Enter, which overwrites the arrival number the old entry is found
      // by.
      order[d].erase({old.k[d], seq[d][n - 1], n});
      Enter(d, n);
    }
    Touched();
  }
  void Load(long n) {
    recno = n;
    buffer = recs[n - 1];
    eof = bof = false;
  }
  // The current record's entry in index d, which must be attached. The key comes from the stored
  // record, not from `buffer`, which may hold field changes not yet written.
  Entry At(int d) const { return {recs[recno - 1].k[d], seq[d][recno - 1], recno}; }
  void GetRec(Move m) {
    if (recs.empty()) {
      eof = bof = true;
      return;
    }
    // With no current record, Next starts at the first record and Previous at the last.
    if (recno == 0 && m == Move::Next) m = Move::Top;
    if (recno == 0 && m == Move::Previous) m = Move::Bottom;
    if (ctl < 0) {
      // A move past either end only sets its flag; the record number and buffer stay. At record 3
      // of 3, Next gives target 4, so eof is set and recno remains 3.
      long target = m == Move::Top ? 1 : m == Move::Bottom ? count() : m == Move::Next ? recno + 1 : recno - 1;
      if (target > count())
        eof = true;
      else if (target < 1)
        bof = true;
      else
        Load(target);
      return;
    }
    const auto& s = order[attached[ctl]];
    if (m == Move::Top) return Load(std::get<2>(*s.begin()));
    if (m == Move::Bottom) return Load(std::get<2>(*s.rbegin()));
    if (m == Move::Next) {
      // The current entry is itself in the set, so upper_bound gives its successor, while
      // lower_bound, used for Previous, gives the entry itself, one step after the wanted one.
      auto it = s.upper_bound(At(attached[ctl]));
      if (it == s.end())
        eof = true;
      else
        Load(std::get<2>(*it));
      return;
    }
    auto it = s.lower_bound(At(attached[ctl]));
    if (it == s.begin())
      bof = true;
    else
      Load(std::get<2>(*std::prev(it)));
  }
  // On failure the current record, the buffer and both flags stay as they were.
  bool Find(const std::string& text) {
    if (ctl < 0) return false;
    int d = attached[ctl];
    // The text is cut to the key width before it is filled: "AB  Q" finds AB in the 3-character
    // index, where it becomes "AB ", but finds nothing in the 100-character one, where the Q still
    // counts.
    std::string key = Pad(text.substr(0, std::min(text.size(), size_t(d ? kW2 : kW1))), d ? kW2 : kW1);
    // Arrival numbers start at 1, so {key, 0, 0} sorts before all entries of the key, and the
    // earliest arrival is found.
    auto it = order[d].lower_bound({key, 0, 0});
    if (it == order[d].end() || std::get<0>(*it) != key) return false;
    Load(std::get<2>(*it));
    return true;
  }
  // Rebuilds the index in record order, so equal keys come out by record number whatever their
  // arrival was before, and leaves this index as the only one attached.
  void IndexOn(int d) {
    attached.clear();
    order[d].clear();
    seq[d].assign(recs.size(), 0);
    for (long n = 1; n <= count(); n++) {
      seq[d][n - 1] = static_cast<uint64_t>(n);
      order[d].insert({recs[n - 1].k[d], seq[d][n - 1], n});
    }
    // Later arrivals must sort behind the rebuilt entries. Appends made with no index attached do
    // not advance the counter, so with 10 records it may have to be raised to 11.
    counter = std::max(counter, static_cast<uint64_t>(count()) + 1);
    stale[d] = false;
    attached = {d};
    ctl = 0;
    // Forgets the current record, then loads the first one in the new order; on an empty table
    // recno stays 0 and both flags are set.
    recno = 0;
    GetRec(Move::Top);
  }
  // Does not rebuild anything, so the caller must not pass a stale index. The current record and
  // the buffer stay.
  void IndexUse(const std::vector<int>& defs) {
    attached = defs;
    ctl = defs.empty() ? -1 : 0;
  }
};

// Applies the same operation to a real Table and to the Model, then compares what can be seen of
// both. Step does one random operation, Same compares the state after it, and CompareWalks and
// CompareFile check the whole contents.
class KitModel {
 public:
  KitModel() : t_(errors_) {
    std::vector<FieldSpec> fields = {{"K1", 'C', kW1, 0}, {"K2", 'C', kW2, 0}, {"V", 'C', kWV, 0}};
    EXPECT_TRUE(CreateTable("M", fields, errors_));
    EXPECT_TRUE(t_.Init("M"));
    t_.Open();
    Reindex({0, 1});
  }

  // `op` is drawn from 0 to 999, so the limits below are shares in thousandths: below 60 is 6%
  // appends, 60 to 329 is 27% key changes. An added or removed draw changes all the operations
  // after it.
  void Step(std::mt19937& rng) {
    int op = std::uniform_int_distribution<int>(0, 999)(rng);
    auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); };
    auto key1 = [&] { return std::string(kAlphabet1[pick(6)]); };
    auto key2 = [&] { return std::string(kAlphabet2[pick(6)]); };
    auto value = [&] { return std::to_string(pick(100000)); };
    if (op < 60) {  // a new record
      Put(0, key1());
      Put(1, key2());
      PutValue(value());
      t_.Append();
      m_.Append();
      what_ = "Append";
    } else if (op < 330) {  // the current record with new keys
      // 0 changes K1 only, 1 changes K2 only, 2 changes both, so one index often has to move an
      // entry while the other keeps its own.
      int which = pick(3);
      if (which != 1) Put(0, key1());
      if (which != 0) Put(1, key2());
      PutValue(value());
      t_.PutRec(t_.RecNo());
      m_.PutRec(m_.recno);
      what_ = "PutRec with keys";
    } else if (op < 400) {
      PutValue(value());
      t_.PutRec(t_.RecNo());
      m_.PutRec(m_.recno);
      what_ = "PutRec without keys";
    } else if (op < 430) {
      // Mostly not the current record: the buffer overwrites another one, which then becomes
      // current.
      long n = m_.count() ? 1 + pick(static_cast<int>(m_.count())) : 0;
      Put(pick(2), pick(2) ? key1() : key2());
      t_.PutRec(n);
      m_.PutRec(n);
      what_ = "PutRec of record " + std::to_string(n);
    } else if (op < 560) {
      std::string key = pick(2) ? key1() : key2();
      if (pick(4) == 0) key += "  ";
      if (pick(8) == 0) key += "Q";
      bool found = t_.Find(key);
      EXPECT_EQ(found, m_.Find(key)) << "Find " << key;
      what_ = "Find '" + key + "'";
    } else if (op < 920) {
      // Next and Previous are listed twice to come up twice as often as Top and Bottom.
      static const Move moves[] = {Move::Top, Move::Bottom, Move::Next, Move::Next, Move::Previous, Move::Previous};
      Move m = moves[pick(6)];
      t_.GetRec(m);
      m_.GetRec(m);
      what_ = "GetRec " + std::to_string(static_cast<int>(m));
    } else if (op < 940) {
      t_.Blank();
      m_.buffer = Model::Blank();
      what_ = "Blank";
    } else if (op < 970) {
      int n = 1 + pick(3);
      t_.SetOrder(n);
      // An order number beyond the attached indexes is expected to change nothing.
      if (n <= static_cast<int>(m_.attached.size())) m_.ctl = n - 1;
      what_ = "SetOrder " + std::to_string(n);
    } else if (op < 972) {
      std::vector<int> defs;
      if (pick(2))
        defs = {0, 1};
      else if (pick(2))
        defs = {1, 0};
      else
        defs = {pick(2)};
      Reindex(defs);
    } else if (op < 977) {
      std::vector<int> defs = pick(2) ? std::vector<int>{1, 0} : std::vector<int>{0, 1};
      if (pick(3) == 0) defs.resize(1);
      // Records written while an index was detached are not in it, so a stale index is rebuilt
      // rather than attached.
      for (int d : defs)
        if (m_.stale[d]) return Reindex(defs);
      Use(defs);
      what_ = "IndexUse";
    } else if (op < 978) {
      Use({});
      what_ = "IndexUse none";
    } else {
      t_.GetRec(Move::Next);
      m_.GetRec(Move::Next);
      what_ = "GetRec Next";
    }
  }

  // Both indexes' whole order, walked on the kit and on the model alike.
  void CompareWalks() {
    // Moves the current record and the controlling order, but on both sides alike, so random steps
    // can go on from where the walk ends.
    for (int n = 1; n <= static_cast<int>(m_.attached.size()); n++) {
      t_.SetOrder(n);
      m_.ctl = n - 1;
      t_.GetRec(Move::Top);
      m_.GetRec(Move::Top);
      while (!m_.eof) {
        ASSERT_TRUE(Same()) << "walk of order " << n;
        t_.GetRec(Move::Next);
        m_.GetRec(Move::Next);
      }
      ASSERT_TRUE(Same()) << "end of walk " << n;
    }
    ASSERT_EQ(t_.VerifyIndexes(), "");
  }

  ::testing::AssertionResult Same() {
    auto fail = [&](const std::string& what) { return ::testing::AssertionFailure() << what << " after " << what_; };
    if (t_.RecNo() != m_.recno) return fail("RecNo " + std::to_string(t_.RecNo()) + " != " + std::to_string(m_.recno));
    if (t_.Eof() != m_.eof || t_.Bof() != m_.bof) return fail("Eof/Bof");
    if (t_.RecordCount() != m_.count()) return fail("record count");
    if (t_.FieldGet("K1") != m_.buffer.k[0] || t_.FieldGet("K2") != m_.buffer.k[1] || t_.FieldGet("V") != m_.buffer.v)
      return fail("buffer '" + t_.FieldGet("K1") + "' vs '" + m_.buffer.k[0] + "'");
    if (t_.IndexCount() != static_cast<int>(m_.attached.size())) return fail("index count");
    // None of the random operations is expected to fail, so a single reported error fails the
    // step.
    if (!errors_.seen.empty())
      return fail("kit error " + std::to_string(errors_.seen[0].first) + " " + errors_.seen[0].second);
    return ::testing::AssertionSuccess();
  }

  long count() const { return m_.count(); }

  // Closes the table and reads the file afresh in record order: every record as the
  // model holds it.
  void CompareFile() {
    // The table is closed before a second one reads the same file, so this must be the last use of
    // `t_`.
    ASSERT_TRUE(t_.Close());
    Table u(errors_);
    ASSERT_TRUE(u.Init("M"));
    ASSERT_EQ(u.RecordCount(), m_.count());
    u.Open();
    long n = 0;
    for (u.GetRec(Move::Top); !u.Eof(); u.GetRec(Move::Next)) {
      // `at` throws if the kit returns more records than the model holds; the count after the loop
      // catches too few.
      const Model::Rec& r = m_.recs.at(static_cast<size_t>(n++));
      ASSERT_EQ(u.FieldGet("K1") + u.FieldGet("K2") + u.FieldGet("V"), r.k[0] + r.k[1] + r.v) << "record " << n;
    }
    EXPECT_EQ(n, m_.count());
    EXPECT_TRUE(errors_.seen.empty());
  }

 private:
  void Put(int d, const std::string& key) {
    t_.FieldPut(kKeyField[d], key);
    m_.buffer.k[d] = Pad(key, d ? kW2 : kW1);
  }
  void PutValue(const std::string& v) {
    t_.FieldPut("V", v);
    m_.buffer.v = Pad(v, kWV);
  }
  void Use(const std::vector<int>& defs) {
    std::string names;
    for (int d : defs) names += std::string(names.empty() ? "" : ", ") + kIndexName[d];
    t_.IndexUse(names);
    m_.IndexUse(defs);
  }
  void Reindex(const std::vector<int>& defs) {
    for (int d : defs) {
      t_.IndexOn(kIndexName[d], kKeyField[d]);
      m_.IndexOn(d);
    }
    // IndexOn leaves only its own index attached, so after building several they are attached
    // again together, in the order of `defs`.
    if (defs.size() > 1) Use(defs);
    what_ = "Reindex";
  }

  // Declared before `t_`, which is constructed with it, and so also destroyed after it.
  RecordingKitErrors errors_;
  Table t_;
  Model m_;
  std::string what_;
};

struct CacheSize {
  const char* name;
  size_t block_bytes, blocks, record_budget;  // record cache
  size_t index_floor, index_budget;           // index page cache
};

class KitModelTest : public ::testing::TestWithParam<CacheSize> {
 protected:
  void SetUp() override {
    SetRecordCache(GetParam().block_bytes, GetParam().blocks, GetParam().record_budget);
    SetIndexCache(GetParam().index_floor, GetParam().index_budget);
  }
  // The cache sizes are not set on one table, so the usual ones are put back for the tests that
  // follow.
  void TearDown() override {
    SetRecordCache(kRecordBlockBytes, kRecordCacheBlocks, kRecordCacheBudgetBytes, kRecordCacheWholeTableBytes);
    SetIndexCache(kIndexCacheFloorPages, kIndexCacheBudgetPages);
  }
};

TEST_P(KitModelTest, RandomOperationsAgreeWithTheModel) {
  // Made before the model, so that it is destroyed after the model's table.
  ScratchDir dir;
  PageActivity before = IndexPageActivity();
  std::mt19937 rng(20240611);
  KitModel model;
  for (int step = 0; step < 100000; step++) {
    model.Step(rng);
    ASSERT_TRUE(model.Same()) << "step " << step;
    if (step % 5000 == 4999) {
      model.CompareWalks();
      // A failed ASSERT inside CompareWalks only leaves that method; comparing again here stops
      // the test if the two sides still differ.
      ASSERT_TRUE(model.Same()) << "walk at step " << step;
    }
  }
  model.CompareWalks();
  PageActivity after = IndexPageActivity();
  std::printf("records %ld, splits %ld, borrows %ld, merges %ld, moves in a known leaf %ld\n", model.count(),
              after.splits - before.splits, after.borrows - before.borrows, after.merges - before.merges,
              after.known_leaf_moves - before.known_leaf_moves);
  // These floors show that the run really reached the hard cases. At 6% appends, 100000 steps give
  // about 6000 records, well above 3000.
  EXPECT_GT(model.count(), 3000);
  EXPECT_GT(after.splits - before.splits, 1000);
  EXPECT_GT(after.merges - before.merges, 500);
  EXPECT_GT(after.borrows - before.borrows, 500);
  EXPECT_GT(after.known_leaf_moves - before.known_leaf_moves, 50);
  model.CompareFile();
}

// Records are 109 bytes: one record to a block in two blocks, three to a block in three
// (or more while all tables' blocks take at most 30 blocks' bytes);
// the small index caches hold 32 pages of an index (its depth reaches about 12), or
// 8 pages of each and up to 96 of all (pages then come in with their neighbours while
// there is room, and there is room again after each IndexOn or IndexUse).
INSTANTIATE_TEST_SUITE_P(Caches, KitModelTest,
                         ::testing::Values(CacheSize{"Usual", kRecordBlockBytes, kRecordCacheBlocks,
                                                     kRecordCacheBudgetBytes, kIndexCacheFloorPages,
                                                     kIndexCacheBudgetPages},
                                           CacheSize{"OneRecordBlocks", 1, 2, 0, 32, 0},
                                           CacheSize{"ThreeRecordBlocks", 327, 3, 0, 32, 0},
                                           CacheSize{"RecordCacheFillsUp", 327, 3, 30 * 327, 32, 0},
                                           CacheSize{"IndexCacheFillsUp", kRecordBlockBytes, kRecordCacheBlocks,
                                                     kRecordCacheBudgetBytes, 8, 96}),
                         [](const ::testing::TestParamInfo<CacheSize>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace veskor::kit
