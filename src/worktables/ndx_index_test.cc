// Indexes of the kit: key order and equal keys, Find, moves with their flags, the
// RTOTAL-style move on a changed key, attaching files, the file's header bytes,
// builds that spill to sorted runs, the page cache, and damaged index files.
#include "worktables/ndx_index.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>

#include "worktables/kit_test_dir.h"
#include "worktables/recording_kit_errors.h"

namespace veskor::kit {
namespace {

using namespace std::string_literals;

const std::vector<FieldSpec> kRoute = {{"USER", 'C', 8, 0},     {"WORKGROUP", 'C', 18, 0}, {"SENT", 'C', 6, 0},
                                       {"RECEIVED", 'C', 6, 0}, {"TOTALMSG", 'C', 9, 0},   {"UN_DELIV", 'C', 4, 0}};

std::string TrimRight(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

struct Row {
  const char* user;
  const char* group;
  const char* total;
};

void Add(Table& t, const Row& r) {
  t.Blank();
  t.FieldPut("USER", r.user);
  t.FieldPut("WORKGROUP", r.group);
  t.FieldPut("TOTALMSG", r.total);
  t.Append();
}

// The users in the controlling order, from the top.
std::vector<std::string> Users(Table& t) {
  std::vector<std::string> users;
  for (t.GetRec(Move::Top); !t.Eof(); t.GetRec(Move::Next)) users.push_back(TrimRight(t.FieldGet("USER")));
  return users;
}
std::vector<std::string> UsersBackwards(Table& t) {
  std::vector<std::string> users;
  for (t.GetRec(Move::Bottom); !t.Bof(); t.GetRec(Move::Previous)) users.push_back(TrimRight(t.FieldGet("USER")));
  return users;
}

class IndexTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(CreateTable("ROUTE", kRoute, errors));
    ASSERT_TRUE(t.Init("ROUTE"));
    t.Open();
  }
  ScratchDir dir;
  RecordingKitErrors errors;
  Table t{errors};
};

TEST_F(IndexTest, FindPadsOrCutsTheKey) {
  Add(t, {"u1", "ABC", ""});
  Add(t, {"u2", "AB", ""});
  Add(t, {"u3", "ABCDEFGHIJKLMNOPQR", ""});
  Add(t, {"u4", "AC", ""});
  t.IndexOn("ROUTE", "WORKGROUP");
  EXPECT_EQ(Users(t), (std::vector<std::string>{"u2", "u1", "u3", "u4"}));  // AB < ABC < AC
  struct Case {
    const char* key;
    bool found;
    const char* user;
  } cases[] = {
      {"AB", true, "u2"},
      {"AB                ", true, "u2"},
      {"ABC", true, "u1"},
      {"ABCDEFGHIJKLMNOPQRSTUV", true, "u3"},  // cut to the key width
      {"ABCDEFGHIJKLMNOPQ", false, ""},
      {"A", false, ""},
      {"", false, ""},
      {"ZZ", false, ""},
  };
  for (const Case& c : cases) {
    t.GetRec(Move::Bottom);
    t.GetRec(Move::Next);  // Eof, current record u4
    t.FieldPut("USER", "edited");
    EXPECT_EQ(t.Find(c.key), c.found) << c.key;
    if (c.found) {
      EXPECT_EQ(TrimRight(t.FieldGet("USER")), c.user) << c.key;
      EXPECT_FALSE(t.Eof());
    } else {  // failure leaves record, buffer and Eof as they were
      EXPECT_EQ(t.RecNo(), 4) << c.key;
      EXPECT_TRUE(t.Eof()) << c.key;
      EXPECT_EQ(TrimRight(t.FieldGet("USER")), "edited") << c.key;
    }
  }
  EXPECT_TRUE(errors.seen.empty());
}

TEST_F(IndexTest, EqualKeysInRecordOrderAfterIndexOnThenInArrivalOrder) {
  const Row rows[] = {{"a", "G", ""}, {"b", "F", ""}, {"c", "G", ""}, {"d", "F", ""}, {"e", "G", ""}};
  for (const Row& r : rows) Add(t, r);
  t.IndexOn("ROUTE", "WORKGROUP");
  EXPECT_EQ(t.RecNo(), 2);  // the first in key order is current
  EXPECT_EQ(Users(t), (std::vector<std::string>{"b", "d", "a", "c", "e"}));
  Add(t, {"f", "F", ""});
  Add(t, {"g", "G", ""});
  Add(t, {"h", "F", ""});
  EXPECT_EQ(Users(t), (std::vector<std::string>{"b", "d", "f", "h", "a", "c", "e", "g"}));
  EXPECT_EQ(UsersBackwards(t), (std::vector<std::string>{"g", "e", "c", "a", "h", "f", "d", "b"}));
  ASSERT_TRUE(t.Find("G"));
  std::vector<std::string> run;
  for (; !t.Eof() && t.FieldGet("WORKGROUP")[0] == 'G'; t.GetRec(Move::Next))
    run.push_back(TrimRight(t.FieldGet("USER")));
  EXPECT_EQ(run, (std::vector<std::string>{"a", "c", "e", "g"}));
  // Rebuilding orders equal keys by record number again.
  t.IndexOn("ROUTE", "WORKGROUP");
  EXPECT_EQ(Users(t), (std::vector<std::string>{"b", "d", "f", "h", "a", "c", "e", "g"}));
  EXPECT_EQ(t.VerifyIndexes(), "");
}

TEST_F(IndexTest, GoMakesARecordCurrentAndMovesGoOnInIndexOrder) {
  const Row rows[] = {{"a", "G", ""}, {"b", "F", ""}, {"c", "G", ""}, {"d", "F", ""}, {"e", "A", ""}};
  for (const Row& r : rows) Add(t, r);
  t.IndexOn("ROUTE", "WORKGROUP");  // e, b, d, a, c
  struct Case {
    long go;
    const char* user;      // current after Go
    const char* next;      // current after Next, null: Eof
    const char* previous;  // current after Go again and Previous, null: Bof
  } cases[] = {{4, "d", "a", "b"}, {2, "b", "d", "e"}, {3, "c", nullptr, "a"}, {5, "e", "b", nullptr}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.go);
    t.Go(c.go);
    EXPECT_EQ(t.RecNo(), c.go);
    EXPECT_EQ(TrimRight(t.FieldGet("USER")), c.user);
    t.GetRec(Move::Next);
    EXPECT_EQ(t.Eof(), c.next == nullptr);
    if (c.next) {
      EXPECT_EQ(TrimRight(t.FieldGet("USER")), c.next);
    }
    t.Go(c.go);
    EXPECT_FALSE(t.Eof());
    t.GetRec(Move::Previous);
    EXPECT_EQ(t.Bof(), c.previous == nullptr);
    if (c.previous) {
      EXPECT_EQ(TrimRight(t.FieldGet("USER")), c.previous);
    }
  }
  EXPECT_TRUE(errors.seen.empty());
  // No such record: an error and no move.
  t.Go(2);
  for (long go : {0L, 6L, -1L}) {
    t.Go(go);
    EXPECT_EQ(t.RecNo(), 2);
    EXPECT_EQ(TrimRight(t.FieldGet("USER")), "b");
  }
  EXPECT_EQ(errors.KitNumbers(), (std::vector<int>{100, 100, 100}));
}

TEST_F(IndexTest, ChangedTotalMovesBehindEqualTotalsRouteOrderUnchanged) {
  const Row rows[] = {{"a", "W1", "        1"},
                      {"b", "W2", "        2"},
                      {"c", "W3", "        2"},
                      {"d", "W4", "        1"},
                      {"e", "W5", "        3"}};
  for (const Row& r : rows) Add(t, r);
  t.IndexOn("ROUTE", "WORKGROUP");
  t.IndexOn("RTOTAL", "TOTALMSG");
  t.IndexUse("ROUTE, RTOTAL");
  ASSERT_EQ(t.IndexCount(), 2);
  ASSERT_TRUE(t.Find("W1"));
  t.FieldPut("TOTALMSG", "        2");
  t.PutRec(t.RecNo());
  ASSERT_TRUE(t.Find("W5"));
  t.FieldPut("SENT", "9");  // no key changes: its place stays
  t.PutRec(t.RecNo());
  EXPECT_EQ(Users(t), (std::vector<std::string>{"a", "b", "c", "d", "e"}));
  t.SetOrder(2);
  EXPECT_EQ(Users(t), (std::vector<std::string>{"d", "b", "c", "a", "e"}));
  t.SetOrder(1);
  EXPECT_EQ(t.RecNo(), 5);  // SetOrder keeps the current record
  t.SetOrder(7);            // no such index: nothing changes
  EXPECT_EQ(Users(t), (std::vector<std::string>{"a", "b", "c", "d", "e"}));
  ASSERT_TRUE(t.Close());
  // The files agree with what the kit saw when attached afresh.
  Table u(errors);
  ASSERT_TRUE(u.Init("ROUTE"));
  u.Open();
  u.IndexUse("RTOTAL ROUTE");
  EXPECT_EQ(Users(u), (std::vector<std::string>{"d", "b", "c", "a", "e"}));
  EXPECT_TRUE(errors.seen.empty());
}

TEST_F(IndexTest, EmptyTableAndEmptyKeyName) {
  t.IndexOn("ROUTE", "WORKGROUP");
  EXPECT_TRUE(t.Eof());
  EXPECT_TRUE(t.Bof());
  EXPECT_FALSE(t.Find("X"));
  t.GetRec(Move::Top);
  EXPECT_TRUE(t.Eof() && t.Bof());
  Add(t, {"a", "X", ""});
  EXPECT_TRUE(t.Find("X"));
  t.IndexOn("OTHER", "  ");
  EXPECT_EQ(t.IndexCount(), 0);
  EXPECT_FALSE(t.Find("X"));  // no controlling index
  EXPECT_FALSE(std::ifstream("OTHER.NDX").good());
  EXPECT_TRUE(errors.seen.empty());
}

TEST_F(IndexTest, IndexUseOfMissingFileAndUnknownKey) {
  Add(t, {"a", "X", ""});
  t.IndexOn("ROUTE", "WORKGROUP");
  t.IndexOn("NOKEY", "NOSUCH");
  EXPECT_EQ(errors.KitNumbers(), std::vector<int>{601});
  errors.Clear();
  t.IndexUse("MISSING,ROUTE");
  EXPECT_EQ(errors.KitNumbers(), std::vector<int>{2});  // the kit's own, not ENOENT
  EXPECT_EQ(errors.seen[0].second, "MISSING.NDX");
  EXPECT_EQ(t.IndexCount(), 1);
  EXPECT_TRUE(t.Find("X"));
}

TEST_F(IndexTest, HeaderAndPagesByteByByte) {
  Add(t, {"a", "W2", "        5"});
  Add(t, {"b", "W1", "       10"});
  t.IndexOn("RTOTAL", "TOTALMSG");
  ASSERT_TRUE(t.Close());
  std::string f = ReadFile("RTOTAL.NDX");
  ASSERT_EQ(f.size(), 2u * 512);
  EXPECT_EQ(U32(f, 0), 1u);  // root page
  EXPECT_EQ(U32(f, 4), 2u);  // pages in the file
  EXPECT_EQ(U32(f, 8), 0u);
  EXPECT_EQ(U16(f, 12), 9u);   // key length
  EXPECT_EQ(U16(f, 14), 25u);  // keys per page: (512 - 4) / 20
  EXPECT_EQ(U16(f, 16), 0u);   // character key
  EXPECT_EQ(U16(f, 18), 20u);  // entry size: 9 + 8 rounded up to 4
  EXPECT_EQ(Byte(f, 23), 0u);
  EXPECT_EQ(f.substr(24, 9), "TOTALMSG"s + '\0');
  // The root leaf: two entries of (left page 0, record number, key).
  EXPECT_EQ(U32(f, 512), 2u);
  EXPECT_EQ(U32(f, 516), 0u);
  EXPECT_EQ(U32(f, 520), 1u);
  EXPECT_EQ(f.substr(524, 9), "        5");  // right-aligned totals sort as numbers
  EXPECT_EQ(U32(f, 536), 0u);
  EXPECT_EQ(U32(f, 540), 2u);
  EXPECT_EQ(f.substr(544, 9), "       10");
}

// An entry whose key was changed to one that keeps the order (the last B of its run
// made "Bz", between B and C) would be found by a key its record does not have, and a
// walk would meet it again after itself: attaching the file refuses it.
TEST_F(IndexTest, EntryKeyThatIsNotItsRecordsKeyIsRefused) {
  for (const char* group : {"A", "B", "B", "C"}) Add(t, {group, group, ""});
  t.IndexOn("ROUTE", "WORKGROUP");
  ASSERT_TRUE(t.Close());
  const std::string good = ReadFile("ROUTE.NDX");
  const size_t entry_size = U16(good, 18), third_key = 512 + 4 + 2 * entry_size + 8;
  ASSERT_EQ(U32(good, 512), 4u);  // one leaf, the root
  ASSERT_EQ(U32(good, third_key - 4), 3u);
  ASSERT_EQ(good.substr(third_key, 2), "B ");
  std::string bad = good;
  bad[third_key + 1] = 'z';
  for (const std::string& bytes : {good, bad}) {
    WriteFile("ROUTE.NDX", bytes);
    errors.Clear();
    ASSERT_TRUE(t.Init("ROUTE"));
    t.Open();
    t.IndexUse("ROUTE");
    if (bytes == good) {
      EXPECT_EQ(t.IndexCount(), 1);
      EXPECT_TRUE(errors.seen.empty());
    } else {
      EXPECT_EQ(t.IndexCount(), 0);
      ASSERT_EQ(errors.KitNumbers(), std::vector<int>{100});
      EXPECT_EQ(errors.seen[0].second, "keys of ROUTE.NDX");
      EXPECT_FALSE(t.Find("Bz"));
    }
    t.Close();
  }
}

// Many equal keys, built with runs spilled to a temporary file and merged: by IndexOn
// over the records, or by the first read of an index that was empty when they were
// appended (then built afresh instead of taking them in one by one, from their keys
// sorted as they came), or by SettleIndexesAhead on a thread of its own, taken in by
// the next operation.
enum class BuildWay { kIndexOn, kFirstRead, kAhead };
class BuildTest : public IndexTest, public ::testing::WithParamInterface<BuildWay> {};

TEST_P(BuildTest, BuildThroughSortedRunsMatchesAppendOrder) {
  const bool appended_under_empty_index = GetParam() != BuildWay::kIndexOn;
  SetSortChunkBytes(64 * 26);
  if (appended_under_empty_index) t.IndexOn("ROUTE", "WORKGROUP");
  constexpr int kRecords = 5000;
  for (int i = 0; i < kRecords; i++) {
    std::string user = std::to_string(i);
    std::string group = std::string(1, static_cast<char>('A' + (i * 7) % 5));
    Add(t, {user.c_str(), group.c_str(), ""});
  }
  const long splits = IndexPageActivity().splits;
  const long records_read = IndexBuildRecordsRead();
  if (GetParam() == BuildWay::kAhead) {
    t.SettleIndexesAhead();
    t.Blank();  // the record buffer's fields may be used meanwhile
    t.FieldPut("USER", "x");
  }
  if (appended_under_empty_index)
    EXPECT_TRUE(t.Find("C"));  // the first read
  else
    t.IndexOn("ROUTE", "WORKGROUP");
  SetSortChunkBytes(kSortChunkBytes);
  EXPECT_EQ(IndexPageActivity().splits, splits);  // built bottom-up, no page split
  // Appended under the empty index, the keys were sorted as they came.
  EXPECT_EQ(IndexBuildRecordsRead() - records_read, appended_under_empty_index ? 0 : kRecords);
  EXPECT_EQ(t.VerifyIndexes(), "");
  std::vector<std::string> want;
  for (char g = 'A'; g <= 'E'; g++)
    for (int i = 0; i < kRecords; i++)
      if ('A' + (i * 7) % 5 == g) want.push_back(std::to_string(i));
  EXPECT_EQ(Users(t), want);
  // Changes after the build are taken in as usual.
  ASSERT_TRUE(t.Find("A"));
  t.FieldPut("WORKGROUP", "E");
  t.PutRec(t.RecNo());
  want.erase(want.begin());
  want.push_back("0");
  EXPECT_EQ(Users(t), want);
  ASSERT_TRUE(t.Close());
  std::ifstream in("ROUTE.NDX", std::ios::binary | std::ios::ate);
  EXPECT_GT(static_cast<long>(in.tellg()), 512L * 100);  // many pages, several levels
  Table u(errors);
  ASSERT_TRUE(u.Init("ROUTE"));
  u.Open();
  u.IndexUse("ROUTE");
  EXPECT_EQ(Users(u), want);  // the file holds what the kit saw
  EXPECT_TRUE(errors.seen.empty());
}

INSTANTIATE_TEST_SUITE_P(IndexOnFirstReadOrAhead, BuildTest,
                         ::testing::Values(BuildWay::kIndexOn, BuildWay::kFirstRead, BuildWay::kAhead));

// A build that fails (its file cannot be made) drops the index, and the table goes on
// in record order. Started ahead, the failure is held until the table is next used,
// and then reported as the first read reports it.
TEST_F(IndexTest, FailedBuildAheadIsReportedAtTheNextUse) {
  ASSERT_TRUE(t.Close());
  std::vector<std::pair<int, std::string>> reported[2];
  std::vector<KitFailure> failures[2];
  for (bool ahead : {false, true}) {
    SCOPED_TRACE(ahead ? "ahead" : "first read");
    // Records appended under an empty index, and a directory where the index file
    // is to be written.
    Table u(errors);
    ASSERT_TRUE(CreateTable("ROUTE", kRoute, errors));
    ASSERT_TRUE(u.Init("ROUTE"));
    u.Open();
    u.IndexOn("ROUTE", "WORKGROUP");
    for (int i = 0; i < 5000; i++) Add(u, {std::to_string(i).c_str(), "G", ""});
    ASSERT_EQ(std::remove("ROUTE.NDX"), 0);
    ASSERT_EQ(mkdir("ROUTE.NDX", 0755), 0);
    errors.Clear();
    if (ahead) {
      u.SettleIndexesAhead();
      u.FieldPut("USER", "y");
      EXPECT_TRUE(errors.seen.empty());  // held until the next use
    }
    EXPECT_FALSE(u.Find("G"));  // no index: Find has nothing to search
    reported[ahead] = errors.seen;
    failures[ahead] = errors.failures;
    EXPECT_FALSE(errors.seen.empty());
    EXPECT_EQ(u.IndexCount(), 0);
    u.GetRec(Move::Top);
    EXPECT_EQ(u.FieldGet("USER"), "0       ");
    u.Close();
    rmdir("ROUTE.NDX");
  }
  EXPECT_EQ(reported[1], reported[0]);
  EXPECT_EQ(failures[1], failures[0]);  // held reports keep their kind
}

// An index file cut at every page boundary or with bytes changed: attaching it
// gives a clean KitError, or an index that never crashes and never reads a wrong
// record: whatever a search returns has the key asked for, a walk comes in key order
// and meets no record twice. The searches ask for every key of the table and for every
// key the damage could make of one in an entry (one byte changed by XOR 0x5A).
TEST_F(IndexTest, DamagedIndexFilesNeverCrashNorReadWrongRecords) {
  constexpr int kRecords = 400, kGroups = 37;
  auto padded = [](std::string key) {
    key.resize(18, ' ');  // the width of WORKGROUP, the key
    return key;
  };
  std::vector<std::string> key_of(kRecords + 1);  // by record number
  for (int i = 0; i < kRecords; i++) {
    std::string group = "G" + std::to_string(i % kGroups);
    Add(t, {std::to_string(i).c_str(), group.c_str(), ""});
    key_of[i + 1] = padded(group);
  }
  t.IndexOn("ROUTE", "WORKGROUP");
  ASSERT_TRUE(t.Close());
  const std::string good_table = ReadFile("ROUTE.DBF");
  const std::string good = ReadFile("ROUTE.NDX");
  std::vector<std::string> searched;
  for (int g = 0; g < kGroups; g++) {
    const std::string key = padded("G" + std::to_string(g));
    searched.push_back(key);
    for (size_t at = 0; at < key.size(); at++) {
      std::string changed = key;
      changed[at] = static_cast<char>(changed[at] ^ 0x5A);
      searched.push_back(changed);
    }
  }
  auto exercise = [&](const std::string& bytes, const std::string& damage) {
    SCOPED_TRACE(damage);
    WriteFile("ROUTE.DBF", good_table);
    WriteFile("ROUTE.NDX", bytes);
    errors.Clear();
    Table u(errors);
    ASSERT_TRUE(u.Init("ROUTE"));
    u.Open();
    u.IndexUse("ROUTE");
    if (u.IndexCount() == 0) {
      EXPECT_FALSE(errors.seen.empty());
      return;
    }
    auto key = [&u] { return u.FieldGet("WORKGROUP"); };
    // Walks both ways: keys in order, each record at most once.
    for (bool forward : {true, false}) {
      std::vector<bool> met(kRecords + 1, false);
      std::string last;
      u.GetRec(forward ? Move::Top : Move::Bottom);
      for (int steps = 0; !(forward ? u.Eof() : u.Bof()); steps++) {
        ASSERT_LE(steps, kRecords);
        ASSERT_TRUE(u.RecNo() >= 1 && u.RecNo() <= kRecords) << u.RecNo();
        if (met[static_cast<size_t>(u.RecNo())]) {
          ADD_FAILURE() << "record " << u.RecNo() << " twice";
          break;
        }
        met[static_cast<size_t>(u.RecNo())] = true;
        if (!last.empty()) {
          if (forward) {
            EXPECT_GE(key(), last) << "record " << u.RecNo() << " out of order";
          } else {
            EXPECT_LE(key(), last) << "record " << u.RecNo() << " out of order";
          }
        }
        last = key();
        u.GetRec(forward ? Move::Next : Move::Previous);
      }
    }
    // Searches: a record found has the key asked for.
    for (const std::string& k : searched) {
      if (u.Find(k)) {
        EXPECT_EQ(key(), k) << "Find gave record " << u.RecNo();
      }
      std::vector<uint32_t> all;
      u.FindAll(k, all);
      for (uint32_t n : all) {
        ASSERT_TRUE(n >= 1 && n <= kRecords) << n;
        EXPECT_EQ(key_of[n], k) << "FindAll gave record " << n;
      }
      long first = u.FindFirst(k, [](uint32_t) { return false; });
      if (first != 0) {
        ASSERT_TRUE(first >= 1 && first <= kRecords) << first;
        EXPECT_EQ(key_of[static_cast<size_t>(first)], k) << "FindFirst gave record " << first;
      }
    }
    // A change through the damaged index, then a search for the new key.
    u.Find("G5");
    if (!u.Eof() && u.RecNo() >= 1) {
      u.FieldPut("WORKGROUP", "G99");
      u.PutRec(u.RecNo());
      if (u.Find("G99")) {
        EXPECT_EQ(key(), padded("G99"));
      }
    }
    u.Close();
  };
  for (size_t cut = 0; cut < good.size(); cut += 128) exercise(good.substr(0, cut), "cut at " + std::to_string(cut));
  for (size_t at = 0; at < good.size(); at += 7) {
    std::string bad = good;
    bad[at] = static_cast<char>(bad[at] ^ 0x5A);
    exercise(bad, "byte " + std::to_string(at) + " changed");
  }
}

// Keys that ascend and wrap (as session IDs do), with long runs of equal keys, then
// key changes by one step, mostly up (as message totals count), sometimes back: the
// fast paths for inserts at the last leaf and for moves inside a leaf must keep the
// order a plain sort by key and arrival gives, whether the index is read after every
// change (each change taken in at once) or only at the end (a record changed many
// times, or changed and changed back, takes its place once).
class IndexChangesTest : public IndexTest, public ::testing::WithParamInterface<bool> {};

TEST_P(IndexChangesTest, AscendingWrappingKeysAndSmallKeyChangesKeepTheOrder) {
  const bool read_after_every_change = GetParam();
  t.IndexOn("RTOTAL", "TOTALMSG");
  struct Entry {
    long key;
    long seq;
  };
  std::vector<Entry> model(1);  // by record number, from 1
  long seq = 0;
  auto text = [](long key) {
    std::string digits = std::to_string(key);
    return std::string(9 - digits.size(), ' ') + digits;
  };
  for (long i = 0; i < 6000; ++i) {
    long key = (i % 1500) / 3;
    t.Blank();
    t.FieldPut("TOTALMSG", text(key));
    t.Append();
    model.push_back({key, seq++});
  }
  uint64_t rng = 12345;
  for (int step = 0; step < 20000; ++step) {
    rng = rng * 6364136223846793005ULL + 1442695040888963407ULL;
    long recno = 1 + static_cast<long>((rng >> 33) % 6000);
    long step_by[] = {0, 1, 1, -1};
    long key = std::max(0L, model[static_cast<size_t>(recno)].key + step_by[(rng >> 20) % 4]);
    t.Go(recno);
    t.FieldPut("TOTALMSG", text(key));
    t.PutRec(t.RecNo());
    if (key != model[static_cast<size_t>(recno)].key) model[static_cast<size_t>(recno)] = {key, seq++};
    if (read_after_every_change) {
      ASSERT_TRUE(t.Find(text(key)));
    }
  }
  std::vector<long> want;
  for (long r = 1; r <= 6000; ++r) want.push_back(r);
  std::sort(want.begin(), want.end(), [&](long a, long b) {
    const Entry& x = model[static_cast<size_t>(a)];
    const Entry& y = model[static_cast<size_t>(b)];
    return x.key != y.key ? x.key < y.key : x.seq < y.seq;
  });
  std::vector<long> got;
  for (t.GetRec(Move::Top); !t.Eof(); t.GetRec(Move::Next)) got.push_back(t.RecNo());
  EXPECT_EQ(got, want);
  EXPECT_EQ(t.VerifyIndexes(), "");
  EXPECT_TRUE(errors.seen.empty());
}

INSTANTIATE_TEST_SUITE_P(ReadEveryChangeOrAtTheEnd, IndexChangesTest, ::testing::Bool());

// FindAll lists what Find and Next reach while the key stays equal, also for runs of
// equal keys over many pages and after changes not yet read, and moves nothing.
TEST_F(IndexTest, FindAllListsTheRecordsFindAndNextReach) {
  t.IndexOn("ROUTE", "WORKGROUP");
  for (int i = 0; i < 3000; ++i) {
    t.Blank();
    t.FieldPut("USER", "u" + std::to_string(i));
    // Runs of 1, 7 and 400 equal keys, the long one over many pages.
    t.FieldPut("WORKGROUP", i < 400 ? "LONG" : (i % 7 == 0 ? "G" + std::to_string(i) : "R" + std::to_string(i / 7)));
    t.Append();
  }
  const std::pair<long, const char*> changes[] = {{5, "R100"}, {401, "LONG"}, {2999, "LONG"}};
  for (const auto& [recno, key] : changes) {  // not yet taken in by the index
    t.Go(recno);
    t.FieldPut("WORKGROUP", key);
    t.PutRec(recno);
  }
  t.Go(17);
  for (const char* key : {"LONG", "G7", "R100", "R428", "NONE", ""}) {
    SCOPED_TRACE(key);
    std::vector<uint32_t> listed = {99999};  // FindAll appends
    long count = t.FindAll(key, listed);
    EXPECT_EQ(t.RecNo(), 17);
    EXPECT_EQ(TrimRight(t.FieldGet("USER")), "u16");
    std::vector<uint32_t> walked = {99999};
    std::string padded = std::string(key) + std::string(18 - std::string(key).size(), ' ');
    if (t.Find(key)) {
      for (; !t.Eof() && t.FieldGet("WORKGROUP") == padded; t.GetRec(Move::Next)) walked.push_back(uint32_t(t.RecNo()));
    }
    EXPECT_EQ(listed, walked);
    EXPECT_EQ(count, static_cast<long>(walked.size()) - 1);
    t.Go(17);
  }
  std::vector<uint32_t> long_run;
  EXPECT_EQ(t.FindAll("LONG", long_run), 401);  // 400, less the one changed away, plus two
  EXPECT_EQ(long_run.back(), 2999u);
  EXPECT_TRUE(errors.seen.empty());
}

// FindFirst answers the first record FindAll lists that is not passed, for a passed
// part of every length: none, within the first leaf of a run, up to a leaf's end
// and past it, all but the last, all; for short runs, a run over many pages, an
// absent key, and keys asked for in rising order and not.
TEST_F(IndexTest, FindFirstSkipsThePassedPartOfARun) {
  t.IndexOn("ROUTE", "WORKGROUP");
  for (int i = 0; i < 3000; ++i) {
    t.Blank();
    t.FieldPut("USER", "u" + std::to_string(i));
    t.FieldPut("WORKGROUP", i % 5 == 0 && i < 2000 ? "LONG" : "R" + std::to_string(1000 + i / 4));
    t.Append();
  }
  // Runs of 400 (over many pages), of 3 or 4, and none.
  const char* const keys[] = {"LONG", "R1100", "R1499", "R1500", "NONE"};
  for (int round = 0; round < 2; round++) {  // the second round asks in falling order
    for (int c = 0; c < 5; c++) {
      const char* key = keys[round == 0 ? c : 4 - c];
      std::vector<uint32_t> listed;
      t.FindAll(key, listed);
      std::set<long> counts = {0, static_cast<long>(listed.size())};
      for (long n : {1L, 2L, 20L, 21L, 22L, 42L, 43L, 200L, static_cast<long>(listed.size()) - 1})
        if (n >= 0 && n <= static_cast<long>(listed.size())) counts.insert(n);
      for (long passed_count : counts) {
        SCOPED_TRACE(std::string(key) + " passed " + std::to_string(passed_count));
        const std::set<uint32_t> passed(listed.begin(), listed.begin() + passed_count);
        int asked = 0;
        const long first = t.FindFirst(key, [&](uint32_t recno) {
          asked++;
          return passed.count(recno) != 0;
        });
        const long want = passed_count < static_cast<long>(listed.size()) ? listed[size_t(passed_count)] : 0;
        EXPECT_EQ(first, want);
        // A leaf passed whole costs one question, the leaf where the run goes on a
        // few: far fewer than one per record.
        EXPECT_LE(asked, 10 + static_cast<int>(listed.size()) / 4);
      }
    }
  }
  EXPECT_TRUE(errors.seen.empty());
}

// Keys asked for in turns, the way the transfer pass asks SESSION (every key, again
// and again, each time for its first record not yet used): every answer is the first
// unused record of the key in index order, also after the tree changes between two
// rounds and after the used part of a run shrinks (the predicate no longer holds for
// the record before the last answer). Going on where the key's last answer lay, a
// question costs a few looks at records, not a walk from the start of the run.
TEST_F(IndexTest, FindFirstForKeysInTurnsGoesOnWhereEachKeyStopped) {
  constexpr int kKeys = 40, kPerKey = 60;  // runs of 60 over several leaves
  auto key_of = [](int k) { return "S" + std::to_string(1000 + k); };
  std::vector<std::vector<uint32_t>> rows(kKeys);  // each key's records, in index order
  auto add = [&](int k) {
    Add(t, {"u", key_of(k).c_str(), ""});
    rows[size_t(k)].push_back(static_cast<uint32_t>(t.RecordCount()));
  };
  for (int i = 0; i < kKeys * kPerKey; i++) add(i % kKeys);
  t.IndexOn("ROUTE", "WORKGROUP");
  std::set<uint32_t> used;
  long asked = 0, questions = 0;
  auto visited = [&](uint32_t recno) {
    asked++;
    return used.count(recno) != 0;
  };
  for (int round = 0; round < kPerKey + 5; round++) {
    SCOPED_TRACE("round " + std::to_string(round));
    if (round == 20) {
      // The tree changes: a new record at the end of a run, and the next record of
      // key 8 (noted for its next answer) moves to the end of key 9's run.
      add(7);
      std::vector<uint32_t>& eight = rows[8];
      const auto next = std::find_if(eight.begin(), eight.end(), [&](uint32_t r) { return !used.count(r); });
      ASSERT_NE(next, eight.end());
      const uint32_t moved = *next;
      eight.erase(next);
      rows[9].push_back(moved);
      t.Go(moved);
      t.FieldPut("WORKGROUP", key_of(9));
      t.PutRec(moved);
    }
    if (round == 30) {
      // Key 3's records are unused again: the part passed shrinks.
      for (uint32_t recno : rows[3]) used.erase(recno);
    }
    for (int k = 0; k < kKeys; k++) {
      uint32_t want = 0;
      for (uint32_t recno : rows[size_t(k)]) {
        if (!used.count(recno)) {
          want = recno;
          break;
        }
      }
      questions++;
      const long first = t.FindFirst(key_of(k), visited);
      ASSERT_EQ(first, static_cast<long>(want)) << key_of(k);
      if (first) used.insert(static_cast<uint32_t>(first));
    }
  }
  EXPECT_LE(asked, 4 * questions);
  EXPECT_TRUE(errors.seen.empty());
}

// FindAll asked for keys in rising order starts from the leaf where the last listing
// ended: every listing still equals what Find and Next reach, for keys in the same
// leaf, in the next one, further on, absent or asked for out of order, and when
// changes between the listings split leaves, merge them or move entries.
TEST_F(IndexTest, FindAllInRisingOrderAgreesWithFindAndNext) {
  constexpr int kKeys = 600;
  auto key_of = [](int n) {
    std::string digits = std::to_string(n);
    return "K" + std::string(4 - digits.size(), '0') + digits;
  };
  struct Case {
    const char* what;
    int step;          // keys asked for go up by this much (negative: down)
    int change_every;  // a change between listings every so many (0: none)
  };
  const Case cases[] = {
      {"every key", 1, 0},  {"every other key", 2, 0},    {"far apart", 37, 0},
      {"downwards", -1, 0}, {"every key, changes", 1, 5}, {"far apart, changes", 29, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(t.Close());
    ASSERT_TRUE(CreateTable("ROUTE", kRoute, errors));
    ASSERT_TRUE(t.Init("ROUTE"));
    t.Open();
    t.IndexOn("ROUTE", "WORKGROUP");
    // Three records of each even key, scattered; odd keys are absent.
    for (int i = 0; i < 3 * kKeys / 2; i++)
      Add(t, {std::to_string(i).c_str(), key_of(2 * (i * 7 % (kKeys / 2))).c_str(), ""});
    int changes = 0;
    for (int asked = 0, n = c.step > 0 ? 0 : kKeys - 1; n >= 0 && n < kKeys; n += c.step, asked++) {
      if (c.change_every && asked % c.change_every == 0) {
        // Alternately: a new record of a key ahead (a split in time), and a record's
        // key moved away behind (entries leave leaves, which may merge).
        if (changes++ % 2 == 0) {
          for (int j = 0; j < 20; j++) Add(t, {"new", key_of((n + 2 + j % 3) % kKeys).c_str(), ""});
        } else {
          const long recno = 1 + (asked * 13) % t.RecordCount();
          t.Go(recno);
          t.FieldPut("WORKGROUP", "Z" + key_of(n));
          t.PutRec(recno);
        }
      }
      const std::string key = key_of(n);
      std::vector<uint32_t> listed;
      t.FindAll(key, listed);
      std::vector<uint32_t> walked;
      const std::string padded = key + std::string(18 - key.size(), ' ');
      if (t.Find(key)) {
        for (; !t.Eof() && t.FieldGet("WORKGROUP") == padded; t.GetRec(Move::Next))
          walked.push_back(uint32_t(t.RecNo()));
      }
      ASSERT_EQ(listed, walked) << key;
    }
    EXPECT_EQ(t.VerifyIndexes(), "");
  }
  EXPECT_TRUE(errors.seen.empty());
}

// A page read from the file brings its uncached neighbours while the cache has room:
// with changed pages in the cache beside pages still on file (a small cache that gets
// room after the changes), with a cache that fills up during the reads, and with one
// that holds everything, every key is found where the changes put it, and the file
// holds the same tree afterwards.
TEST_F(IndexTest, PagesReadWithTheirNeighboursKeepEveryChange) {
  struct Case {
    const char* what;
    size_t floor, budget;
    bool room_after_changes;
  };
  const Case cases[] = {
      {"cache of 8 pages", 8, 0, false},
      {"cache of 8 pages, then room", 8, 0, true},
      {"cache filling up", 8, 150, false},
      {"room for all", kIndexCacheFloorPages, kIndexCacheBudgetPages, false},
  };
  constexpr int kRecords = 6000;  // about 200 leaves
  auto key_of = [](int n) {
    std::string digits = std::to_string(n);
    return "K" + std::string(6 - digits.size(), '0') + digits;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetIndexCache(c.floor, c.budget);
    ASSERT_TRUE(t.Close());
    ASSERT_TRUE(CreateTable("ROUTE", kRoute, errors));
    ASSERT_TRUE(t.Init("ROUTE"));
    t.Open();
    std::vector<std::string> key(kRecords + 1);
    for (int i = 1; i <= kRecords; i++) {
      key[i] = key_of(i * 7919 % kRecords);  // every key once, out of record order
      Add(t, {std::to_string(i).c_str(), key[i].c_str(), ""});
    }
    t.IndexOn("ROUTE", "WORKGROUP");  // built on file, nothing cached
    // Changes between reads: pages change in the cache next to pages not read yet.
    for (int round = 0; round < 3; round++) {
      for (int i = 1 + round; i <= kRecords; i += 97) {
        key[i] = key_of(kRecords + i * 31 % 5000 + round * 5000);
        t.Go(i);
        t.FieldPut("WORKGROUP", key[i]);
        t.PutRec(i);
      }
      ASSERT_TRUE(t.Find(key[1 + round]));
    }
    if (c.room_after_changes) SetIndexCache(c.floor, kIndexCacheBudgetPages);
    std::vector<int> order(kRecords);
    for (int i = 0; i < kRecords; i++) order[i] = 1 + (i * 4099) % kRecords;
    for (int i : order) {
      std::vector<uint32_t> found;
      ASSERT_EQ(t.FindAll(key[i], found), 1) << key[i];
      EXPECT_EQ(found[0], uint32_t(i));
    }
    EXPECT_EQ(t.VerifyIndexes(), "");
    std::vector<std::pair<std::string, int>> sorted;
    for (int i = 1; i <= kRecords; i++) sorted.emplace_back(key[i], i);
    std::sort(sorted.begin(), sorted.end());
    std::vector<std::string> want;
    for (const auto& [k, i] : sorted) want.push_back(std::to_string(i));
    EXPECT_EQ(Users(t), want);
    ASSERT_TRUE(t.Close());
    ASSERT_TRUE(t.Init("ROUTE"));
    t.Open();
    t.IndexUse("ROUTE");
    EXPECT_EQ(Users(t), want);
    EXPECT_EQ(t.VerifyIndexes(), "");
  }
  SetIndexCache(kIndexCacheFloorPages, kIndexCacheBudgetPages);
  EXPECT_TRUE(errors.seen.empty());
}

// A ROUTE table anew with `records` rows keyed K000001 on, its index built, for the
// walks through a cache of 8 pages and no budget (reset by the fixture's end).
class FullCacheIndexTest : public IndexTest {
 protected:
  static std::string KeyOf(int n) {
    std::string digits = std::to_string(n);
    return "K" + std::string(6 - digits.size(), '0') + digits;
  }
  void FillThroughAFullCache(int records) {
    SetIndexCache(8, 0);
    ASSERT_TRUE(t.Close());
    ASSERT_TRUE(CreateTable("ROUTE", kRoute, errors));
    ASSERT_TRUE(t.Init("ROUTE"));
    t.Open();
    for (int i = 1; i <= records; i++) Add(t, {std::to_string(i).c_str(), KeyOf(i).c_str(), ""});
    t.IndexOn("ROUTE", "WORKGROUP");
  }
  void TearDown() override {
    SetIndexCache(kIndexCacheFloorPages, kIndexCacheBudgetPages);
    EXPECT_TRUE(errors.seen.empty());
  }
};

// With the cache full, a page that is not cached comes from the run of pages read
// last, or brings its whole run: a walk over an index far larger than the cache reads
// each run once, where a read per page would be a read per leaf. The keys found are
// checked too: the runs kept must match the file after the changed pages went out.
TEST_F(FullCacheIndexTest, WalkOverAFullCacheReadsEachRunOnce) {
  constexpr int kRecords = 6000;  // about 200 leaves: four runs of pages
  const auto key_of = KeyOf;
  FillThroughAFullCache(kRecords);
  // Changed keys in pages that leave the cache before the walk reaches them.
  for (int i = 1; i <= kRecords; i += 300) {
    t.Go(i);
    t.FieldPut("WORKGROUP", key_of(i) + "X");
    t.PutRec(i);
  }
  for (int round = 0; round < 2; round++) {
    SCOPED_TRACE(round);
    const long reads_before = IndexFileReads();
    for (int i = 1; i <= kRecords; i++) {
      std::vector<uint32_t> found;
      ASSERT_EQ(t.FindAll(key_of(i) + (i % 300 == 1 ? "X" : ""), found), 1) << i;
      ASSERT_EQ(found[0], uint32_t(i));
    }
    EXPECT_LT(IndexFileReads() - reads_before, 40);
  }
}

// FindFirst reads the pages its searches miss one at a time (they land here and
// there in a large index), but searches that go through the index in key order are
// seen as such and read ahead: far fewer reads than leaves, and the same answers
// when the keys come in an order that reads alone again.
TEST_F(FullCacheIndexTest, FindFirstInKeyOrderReadsAheadThroughAFullCache) {
  constexpr int kRecords = 6000;  // about 200 leaves
  FillThroughAFullCache(kRecords);
  const auto none_passed = [](uint32_t) { return false; };
  const long reads_before = IndexFileReads();
  for (int i = 1; i <= kRecords; i++) ASSERT_EQ(t.FindFirst(KeyOf(i), none_passed), i) << i;
  // A read per leaf and the inner pages missed between them would be over 200.
  EXPECT_LT(IndexFileReads() - reads_before, 120);
  // Scattered: every seventh key from the far end, each found where it is.
  for (int i = kRecords; i >= 1; i -= 7) ASSERT_EQ(t.FindFirst(KeyOf(i), none_passed), i) << i;
}

// Keys asked for in turns, about two thirds as many as the slots for their places
// (the slots run two to a leaf), through a cache that holds a few pages: nearly every
// key keeps its place from one question to the next, so that most answers come from
// the records noted with it and a leaf is read every eight answers or so. A key that
// lost its place descends and reads its leaf again; a hash that sent each key to
// one group of slots only would leave about a quarter of the keys without a place.
TEST_F(FullCacheIndexTest, FindFirstForManyKeysInTurnsKeepsTheirPlaces) {
  constexpr int kKeys = 700, kPerKey = 15;  // about 350 leaves, 1024 slots
  SetIndexCache(8, 0);
  for (int i = 0; i < kKeys * kPerKey; i++) Add(t, {"u", KeyOf(i % kKeys).c_str(), ""});
  t.IndexOn("ROUTE", "WORKGROUP");
  std::vector<bool> used(size_t(t.RecordCount()) + 1, false);
  const auto visited = [&](uint32_t recno) { return used[recno]; };
  long reads_before = 0;
  for (int round = 0; round < kPerKey; round++) {
    if (round == 1) reads_before = IndexFileReads();  // every key has had its first question
    for (int k = 0; k < kKeys; k++) {
      const long first = t.FindFirst(KeyOf(k), visited);
      // Key k's records are k + 1, k + 1 + kKeys, ...: the one of this round.
      ASSERT_EQ(first, 1 + k + static_cast<long>(round) * kKeys) << KeyOf(k) << " round " << round;
      used[size_t(first)] = true;
    }
  }
  const long questions = long{kKeys} * (kPerKey - 1);
  EXPECT_LT(IndexFileReads() - reads_before, questions / 5);
}

}  // namespace
}  // namespace veskor::kit
