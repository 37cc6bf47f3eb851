// The .DBF side of the kit: exact bytes of new tables, the record buffer, dates,
// moves in record order, closing, kept files that are damaged or of another layout,
// and the record cache: what a run that ends by an exception or a failing disk leaves.
#include "worktables/table_kit.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "base/day_numbers.h"
#include "worktables/kit_test_dir.h"
#include "worktables/ndx_file_check.h"
#include "worktables/ndx_page_cache.h"
#include "worktables/recording_kit_errors.h"

namespace veskor::kit {
namespace {

using namespace std::string_literals;

const std::vector<FieldSpec> kHostTable = {
    {"host", 'c', 10, 0}, {"Id", 'C', 16, 0}, {"DATE", 'D', 8, 0}, {"COUNT", 'N', 6, 0}};

// A table with these fields and records (each record's field texts in order).
void MakeTable(const std::string& name, const std::vector<std::vector<std::string>>& records, KitErrors& errors,
               const std::vector<FieldSpec>& fields = kHostTable) {
  ASSERT_TRUE(CreateTable(name, fields, errors));
  Table t(errors);
  ASSERT_TRUE(t.Init(name));
  t.Open();
  for (const auto& r : records) {
    t.Blank();
    for (size_t i = 0; i < r.size(); i++) t.FieldPut(fields[i].name, r[i]);
    t.Append();
  }
  ASSERT_TRUE(t.Close());
}

// An empty table T of the host layout, opened, in a scratch directory.
class EmptyTable : public ::testing::Test {
 protected:
  void SetUp() override {
    MakeTable("T", {}, errors);
    ASSERT_TRUE(t.Init("T"));
    t.Open();
  }
  ScratchDir dir;
  RecordingKitErrors errors;
  Table t{errors};
};

TEST(CreateTable, EmptyTableBytes) {
  ScratchDir dir;
  RecordingKitErrors errors;
  ASSERT_TRUE(CreateTable("HOSTS", kHostTable, errors));
  std::string f = ReadFile("HOSTS.DBF");
  ASSERT_EQ(f.size(), 32u * 4 + 33 + 1);
  EXPECT_EQ(Byte(f, 0), 0x03u);
  EXPECT_GE(Byte(f, 2), 1u);
  EXPECT_LE(Byte(f, 2), 12u);
  EXPECT_EQ(U32(f, 4), 0u);
  EXPECT_EQ(U16(f, 8), 32u * 4 + 33);
  EXPECT_EQ(U16(f, 10), 1u + 10 + 16 + 8 + 6);
  EXPECT_EQ(f.substr(32, 11), std::string("HOST\0\0\0\0\0\0\0", 11));
  EXPECT_EQ(f[32 + 11], 'C');
  EXPECT_EQ(Byte(f, 32 + 16), 10u);
  EXPECT_EQ(Byte(f, 32 + 17), 0u);
  EXPECT_EQ(f.substr(64, 3), "ID\0"s);
  EXPECT_EQ(f[96 + 11], 'D');
  EXPECT_EQ(Byte(f, 128 + 16), 6u);
  EXPECT_EQ(Byte(f, 160), 0x0Du);
  EXPECT_EQ(Byte(f, 161), 0x1Au);
  EXPECT_TRUE(errors.seen.empty());
}

TEST_F(EmptyTable, FieldsPutCutsAndPadsGetKeepsFullWidth) {
  struct Case {
    const char* field;
    const char* put;
    const char* want;
  } cases[] = {
      {"HOST", "AB", "AB        "}, {"host", "ABCDEFGHIJKL", "ABCDEFGHIJ"},         {"Host  ", "", "          "},
      {"COUNT", "5", "5     "},     {"ID", "0123456789ABCDEF", "0123456789ABCDEF"},
  };
  for (const Case& c : cases) {
    t.FieldPut(c.field, c.put);
    EXPECT_EQ(t.FieldGet(c.field), c.want) << c.field << " <- " << c.put;
  }
  t.FieldPut("HOST", "AB");
  t.Blank();
  EXPECT_EQ(t.FieldGet("HOST"), std::string(10, ' '));
  EXPECT_TRUE(errors.seen.empty());

  EXPECT_EQ(t.FieldGet("NOPE"), "");
  t.FieldPut("NOPE", "x");
  EXPECT_EQ(t.DateGet("NOPE"), 0);
  t.DatePut("NOPE", 1755029);
  EXPECT_EQ(errors.KitNumbers(), (std::vector<int>{602, 604, 602, 625}));
  EXPECT_EQ(errors.seen[0].second, "NOPE");
}

// Fields named once: the same bytes as the name forms, and a name the table does not
// have reported on every use with the name, as the name forms report it.
TEST_F(EmptyTable, FieldsNamedOnceWorkAsTheNameForms) {
  Table::FieldRef host = t.Field("host"), count = t.Field("COUNT "), nope = t.Field("NOPE");
  EXPECT_GE(host.number, 0);
  EXPECT_EQ(nope.number, -1);
  t.FieldPut(host, "ABCDEFGHIJKL");
  t.FieldPut(count, "5");
  EXPECT_EQ(t.FieldView(host), "ABCDEFGHIJ");
  EXPECT_EQ(t.FieldGet("HOST"), "ABCDEFGHIJ");
  EXPECT_EQ(t.FieldView(count), "5     ");
  t.FieldPut("COUNT", "77");
  EXPECT_EQ(t.FieldView(count), "77    ");
  EXPECT_TRUE(errors.seen.empty());
  EXPECT_EQ(t.FieldView(nope), "");
  t.FieldPut(nope, "x");
  t.FieldPut(nope, "y");
  EXPECT_EQ(errors.KitNumbers(), (std::vector<int>{602, 604, 604}));
  EXPECT_EQ(errors.seen[1].second, "NOPE");
  // A reference named in another table, or in this one before it was bound again to
  // another layout, means the field of its number there: never bytes of the old place.
  MakeTable("U", {{"u1", "u2"}}, errors, {{"A", 'C', 2, 0}, {"B", 'C', 3, 0}});
  Table u(errors);
  ASSERT_TRUE(u.Init("U"));
  u.Open();
  u.GetRec(Move::Top);
  EXPECT_EQ(u.FieldView(host), "u1");  // field 0 of U
  u.FieldPut(count, "9");              // field 3: U has none
  EXPECT_EQ(errors.Numbers().back(), 604);
  EXPECT_FALSE(errors.failures.back().is_system());
  ASSERT_TRUE(t.Init("U"));
  t.Open();
  t.GetRec(Move::Top);
  EXPECT_EQ(t.FieldView(host), "u1");
  EXPECT_EQ(t.FieldView(t.Field("B")), "u2 ");
}

// Every field width from 1 to 20 with texts of every length up to two beyond it: the
// text is cut or blank-padded to exactly its field, and its neighbours keep their bytes.
TEST(FieldPut, EveryWidthAndLengthTouchesOnlyItsField) {
  ScratchDir dir;
  RecordingKitErrors errors;
  std::vector<FieldSpec> fields;
  for (int w = 1; w <= 20; w++) fields.push_back({"W" + std::to_string(w), 'C', w, 0});
  ASSERT_TRUE(CreateTable("WIDE", fields, errors));
  Table t(errors);
  ASSERT_TRUE(t.Init("WIDE"));
  t.Open();
  for (int w = 1; w <= 20; w++) {
    std::string name = "w" + std::to_string(w);  // names are found whatever their case
    for (int n = 0; n <= w + 2; n++) {
      for (const FieldSpec& f : fields) t.FieldPut(f.name, std::string(size_t(f.width), '#'));
      std::string text;
      for (int i = 0; i < n; i++) text += static_cast<char>('a' + i);
      t.FieldPut(name, text);
      std::string want = text.substr(0, size_t(w));
      want.resize(size_t(w), ' ');
      EXPECT_EQ(t.FieldGet(name), want) << "width " << w << ", text of " << n;
      for (const FieldSpec& f : fields) {
        if (f.width == w) continue;
        EXPECT_EQ(t.FieldView(f.name), std::string(size_t(f.width), '#')) << f.name << " beside W" << w;
      }
    }
  }
  EXPECT_TRUE(errors.seen.empty());
}

TEST(Dates, StoredTextToDayNumber) {
  struct Case {
    const char* text;
    int32_t want;
  } cases[] = {
      {"00930101", 1755029},
      {"19930101", JulianDay(1, 1, 1993)},
      {"        ", 0},
      {"19000229", 0},  // 1900 is not a leap year
      {"20000229", JulianDay(2, 29, 2000)},
      {"40000229", 0},  // nor is 4000
      {"39960229", JulianDay(2, 29, 3996)},
      {"19930431", 0},
      {"19930430", JulianDay(4, 30, 1993)},
      {"19931301", 0},
      {"19930100", 0},
      {"00000115", 0},  // January of year 0 is outside the day numbers
      {"00000301", 1721120},
      {"1993010 ", 0},
      {"12/31/93", JulianDay(12, 31, 1993)},
      {"02/29/1996", JulianDay(2, 29, 1996)},
      {"02/30/93", 0},
      {"ab/cd/ef", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(DateTextToDay(c.text), c.want) << c.text;
}

TEST(Dates, DayNumberToStoredText) {
  struct Case {
    int32_t day;
    const char* want;
  } cases[] = {
      {0, "        "},
      {-1, "        "},
      {1755029, "00930101"},
      {1721120, "00000301"},
      {JulianDay(2, 29, 2000), "20000229"},
      {JulianDay(3, 1, 4000), "40000301"},
      {JulianDay(2, 28, 4000) + 1, "40000301"},
      {JulianDay(12, 31, 9999), "99991231"},
      {JulianDay(1, 1, 10000), "        "},  // no room for a fifth year digit
  };
  for (const Case& c : cases) EXPECT_EQ(DayToDateText(c.day), c.want) << c.day;
  for (int32_t day = 1721120; day < 1721120 + 4000 * 366; day += 97)
    ASSERT_EQ(DateTextToDay(DayToDateText(day)), day) << day;
}

TEST_F(EmptyTable, DatesPutAndGetThroughTheBuffer) {
  t.DatePut("DATE", 1755029);
  EXPECT_EQ(t.FieldGet("DATE"), "00930101");
  EXPECT_EQ(t.DateGet("date"), 1755029);
  t.DatePut("DATE", 0);
  EXPECT_EQ(t.FieldGet("DATE"), "        ");
  EXPECT_EQ(t.DateGet("DATE"), 0);
  EXPECT_TRUE(errors.seen.empty());
}

TEST(RecordOrder, MovesAndFlags) {
  ScratchDir dir;
  RecordingKitErrors errors;
  MakeTable("T", {{"A"}, {"B"}, {"C"}}, errors);
  Table t(errors);
  ASSERT_TRUE(t.Init("T"));
  EXPECT_EQ(t.RecordCount(), 3);
  t.Open();
  EXPECT_EQ(t.RecNo(), 0);
  EXPECT_EQ(t.FieldGet("HOST"), std::string(10, ' '));
  t.GetRec(Move::Next);  // no current record yet: the first
  EXPECT_EQ(t.RecNo(), 1);
  t.GetRec(Move::Bottom);
  EXPECT_EQ(t.FieldGet("HOST"), "C         ");
  t.FieldPut("HOST", "changed");
  t.GetRec(Move::Next);
  EXPECT_TRUE(t.Eof());
  EXPECT_FALSE(t.Bof());
  EXPECT_EQ(t.RecNo(), 3);
  EXPECT_EQ(t.FieldGet("HOST"), "changed   ");  // the buffer is kept
  t.GetRec(Move::Previous);
  EXPECT_FALSE(t.Eof());
  EXPECT_EQ(t.FieldGet("HOST"), "B         ");
  t.GetRec(Move::Previous);
  t.GetRec(Move::Previous);
  EXPECT_TRUE(t.Bof());
  EXPECT_EQ(t.RecNo(), 1);
  t.GetRec(Move::Top);
  EXPECT_FALSE(t.Bof());
  EXPECT_TRUE(errors.seen.empty());
}

TEST_F(EmptyTable, RecordOrderTopOnEmptyTableSetsEofAndBof) {
  for (Move m : {Move::Top, Move::Bottom, Move::Next, Move::Previous}) {
    t.GetRec(m);
    EXPECT_TRUE(t.Eof());
    EXPECT_TRUE(t.Bof());
    EXPECT_EQ(t.RecNo(), 0);
  }
}

TEST(Writing, PutRecOutsideTheTableAppends) {
  ScratchDir dir;
  RecordingKitErrors errors;
  MakeTable("T", {{"A"}, {"B"}}, errors);
  Table t(errors);
  ASSERT_TRUE(t.Init("T"));
  t.Open();
  auto put_outside = [&](long n, const std::string& label) {
    t.Blank();
    t.FieldPut("HOST", label);
    long before = t.RecordCount();
    t.PutRec(n);
    EXPECT_EQ(t.RecordCount(), before + 1) << label;
    EXPECT_EQ(t.RecNo(), before + 1) << label;
  };
  put_outside(0, "N0");
  put_outside(-1, "N-1");
  put_outside(t.RecordCount() + 1, "N+1");
  put_outside(99, "N99");
  t.GetRec(Move::Top);
  t.FieldPut("HOST", "first");
  t.PutRec(t.RecNo());
  EXPECT_EQ(t.RecordCount(), 6);
  ASSERT_TRUE(t.Close());
  Table u(errors);
  ASSERT_TRUE(u.Init("T"));
  EXPECT_EQ(u.RecordCount(), 6);
  u.Open();
  std::vector<std::string> hosts;
  for (u.GetRec(Move::Top); !u.Eof(); u.GetRec(Move::Next)) hosts.push_back(u.FieldGet("HOST"));
  EXPECT_EQ(hosts, (std::vector<std::string>{"first     ", "B         ", "N0        ", "N-1       ", "N+1       ",
                                             "N99       "}));
  EXPECT_TRUE(errors.seen.empty());
}

TEST(Writing, CloseRewritesHeaderOnlyWhenWritten) {
  ScratchDir dir;
  RecordingKitErrors errors;
  MakeTable("T", {{"A", "1"}, {"B", "2"}}, errors);
  std::string written = ReadFile("T.DBF");
  ASSERT_EQ(written.size(), 4u * 32 + 33 + 2 * 41 + 1);
  EXPECT_EQ(U32(written, 4), 2u);
  EXPECT_EQ(written.back(), '\x1A');
  EXPECT_EQ(written.substr(161, 12), " A         1");

  // Without the end byte and with a stale date, a table only read stays as it is.
  std::string stale = written.substr(0, written.size() - 1);
  stale[1] = 80;
  WriteFile("T.DBF", stale);
  {
    Table t(errors);
    ASSERT_TRUE(t.Init("T"));
    t.Open();
    t.GetRec(Move::Top);
    t.GetRec(Move::Next);
    ASSERT_TRUE(t.Close());
  }
  EXPECT_EQ(ReadFile("T.DBF"), stale);
  {
    Table t(errors);
    ASSERT_TRUE(t.Init("T"));
    t.Open();
    t.GetRec(Move::Top);
    t.PutRec(t.RecNo());
    ASSERT_TRUE(t.Close());
  }
  std::string after = ReadFile("T.DBF");
  EXPECT_EQ(after.size(), written.size());
  EXPECT_NE(Byte(after, 1), 80u);
  EXPECT_EQ(after.back(), '\x1A');
  EXPECT_TRUE(errors.seen.empty());
}

TEST(KeptFiles, RecordCountFollowsTheFileSize) {
  ScratchDir dir;
  RecordingKitErrors errors;
  MakeTable("T", {{"A"}, {"B"}, {"C"}}, errors);
  std::string f = ReadFile("T.DBF");
  struct Case {
    const char* what;
    uint32_t header_count;
    size_t cut;  // bytes taken off the end
    long want;
  } cases[] = {
      {"header says more", 7, 0, 3},
      {"header says fewer (a run that never closed)", 1, 0, 3},
      {"no end byte", 3, 1, 3},
      {"last record cut", 3, 5, 2},
  };
  for (const Case& c : cases) {
    std::string g = f.substr(0, f.size() - c.cut);
    for (int i = 0; i < 4; i++) g[4 + i] = static_cast<char>(c.header_count >> (8 * i));
    WriteFile("T.DBF", g);
    Table t(errors);
    ASSERT_TRUE(t.Init("T")) << c.what;
    EXPECT_EQ(t.RecordCount(), c.want) << c.what;
    t.Open();
    t.GetRec(Move::Bottom);
    EXPECT_EQ(t.RecNo(), c.want) << c.what;
    t.Blank();
    t.FieldPut("HOST", "NEW");
    t.Append();
    ASSERT_TRUE(t.Close());
    std::string h = ReadFile("T.DBF");
    EXPECT_EQ(U32(h, 4), static_cast<uint32_t>(c.want + 1)) << c.what;
    EXPECT_EQ(h.size(), 161u + 41 * (c.want + 1) + 1) << c.what;
    EXPECT_EQ(h.substr(161 + 41 * c.want, 4), " NEW") << c.what;
  }
  EXPECT_TRUE(errors.seen.empty());
}

TEST(KeptFiles, BadFirstByteMakesTableUnusable) {
  ScratchDir dir;
  RecordingKitErrors errors;
  MakeTable("T", {{"A"}}, errors);
  std::string f = ReadFile("T.DBF");
  for (unsigned char first : {0x00, 0x02, 0x04, 0x30, 0x8B, 0xF5}) {
    f[0] = static_cast<char>(first);
    WriteFile("T.DBF", f);
    errors.Clear();
    Table t(errors);
    EXPECT_FALSE(t.Init("T"));
    EXPECT_FALSE(t.Usable());
    EXPECT_EQ(errors.KitNumbers(), std::vector<int>{157});
    EXPECT_EQ(errors.seen[0].second, "T.DBF");
    t.Open();
    t.GetRec(Move::Top);
    EXPECT_TRUE(t.Eof() && t.Bof());  // walks over it end at once
    t.GetRec(Move::Next);
    EXPECT_TRUE(t.Eof());
    t.Append();
    t.IndexOn("T", "HOST");
    EXPECT_FALSE(t.IsOpen());
    EXPECT_FALSE(t.Find("A"));
    EXPECT_EQ(t.FieldGet("HOST"), "");
    EXPECT_TRUE(t.Close());
  }
  f[0] = static_cast<char>(0x83);  // with memo: still a table
  WriteFile("T.DBF", f);
  Table t(errors);
  EXPECT_TRUE(t.Init("T"));
}

TEST(KeptFiles, MissingFileGivesSystemError) {
  ScratchDir dir;
  RecordingKitErrors errors;
  Table t(errors);
  EXPECT_FALSE(t.Init("NONE"));
  ASSERT_EQ(errors.seen.size(), 1u);
  EXPECT_EQ(errors.SystemNumbers(), std::vector<int>{ENOENT});
  EXPECT_EQ(errors.seen[0].second, "NONE.DBF");
}

TEST(KeptFiles, AnotherLayoutReportsMissingFields) {
  ScratchDir dir;
  RecordingKitErrors errors;
  MakeTable("T", {{"X"}}, errors, {{"OTHER", 'C', 5, 0}});
  Table t(errors);
  ASSERT_TRUE(t.Init("T"));
  t.Open();
  t.GetRec(Move::Top);
  EXPECT_EQ(t.FieldGet("HOST"), "");
  t.FieldPut("HOST", "AB");
  t.DatePut("DATE", 1755029);
  EXPECT_EQ(t.DateGet("DATE"), 0);
  t.IndexOn("T", "HOST");
  EXPECT_EQ(errors.KitNumbers(), (std::vector<int>{602, 604, 625, 602, 601}));
  EXPECT_EQ(t.FieldGet("OTHER"), "X    ");
}

// Every prefix of a table and every header byte changed: Init either reads a
// table or reports a KitError; reading what it accepted never goes wrong.
TEST(KeptFiles, DamagedHeadersNeverCrash) {
  ScratchDir dir;
  RecordingKitErrors errors;
  MakeTable("T", {{"A", "ID1", "19930101", "7"}, {"B", "ID2", "", "8"}}, errors);
  const std::string good = ReadFile("T.DBF");
  auto exercise = [&](const std::string& bytes, const std::string& what) {
    WriteFile("T.DBF", bytes);
    errors.Clear();
    Table t(errors);
    bool ok = t.Init("T");
    if (!ok) {
      ASSERT_FALSE(errors.seen.empty()) << what;
      return;
    }
    t.Open();
    for (t.GetRec(Move::Top); !t.Eof(); t.GetRec(Move::Next)) {
      t.FieldGet("HOST");
      t.DateGet("DATE");
    }
    t.IndexOn("T", "HOST");
    t.Find("A");
    t.Close();
  };
  for (size_t cut = 0; cut < good.size(); cut++) exercise(good.substr(0, cut), "cut at " + std::to_string(cut));
  for (size_t at = 0; at < 161; at++) {
    for (unsigned char value : {0x00, 0x01, 0x0D, 0x20, 0x7F, 0xFF}) {
      std::string bad = good;
      bad[at] = static_cast<char>(value);
      exercise(bad, "byte " + std::to_string(at) + " = " + std::to_string(value));
    }
  }
}

// A small record cache (two records to a block, three blocks) for the tests below,
// so that most records have been written back and the last ones have not.
class RecordCacheTest : public ::testing::Test {
 protected:
  void SetUp() override { SetRecordCache(2 * 41, 3); }
  void TearDown() override {
    SetRecordCache(kRecordBlockBytes, kRecordCacheBlocks, kRecordCacheBudgetBytes, kRecordCacheWholeTableBytes);
  }

  // Appends records H1.. H`n` (COUNT = their number), then changes the first record.
  static void Fill(Table& t, int n) {
    for (int i = 1; i <= n; i++) {
      t.Blank();
      t.FieldPut("HOST", "H" + std::to_string(i));
      t.FieldPut("COUNT", std::to_string(i));
      t.Append();
    }
    t.GetRec(Move::Top);
    t.FieldPut("COUNT", "999");
    t.PutRec(t.RecNo());
  }
};

TEST_F(RecordCacheTest, RunEndingByExceptionLeavesTheTableWhole) {
  ScratchDir dir;
  RecordingKitErrors errors;
  ASSERT_TRUE(CreateTable("T", kHostTable, errors));
  try {
    Table t(errors);
    ASSERT_TRUE(t.Init("T"));
    t.Open();
    t.IndexOn("T", "HOST");
    Fill(t, 25);
    throw std::runtime_error("the run ends");
  } catch (const std::runtime_error&) {
  }
  std::string f = ReadFile("T.DBF");
  EXPECT_EQ(U32(f, 4), 25u);
  EXPECT_EQ(f.size(), 161u + 25 * 41 + 1);
  EXPECT_EQ(f.back(), '\x1A');
  Table u(errors);
  ASSERT_TRUE(u.Init("T"));
  u.Open();
  int n = 0;
  for (u.GetRec(Move::Top); !u.Eof(); u.GetRec(Move::Next)) {
    n++;
    std::string host = "H" + std::to_string(n), count = n == 1 ? "999" : std::to_string(n);
    EXPECT_EQ(u.FieldGet("HOST"), host.append(10 - host.size(), ' '));
    EXPECT_EQ(u.FieldGet("COUNT"), count.append(6 - count.size(), ' '));
  }
  EXPECT_EQ(n, 25);
  EXPECT_TRUE(errors.seen.empty());
}

// The file may not grow past five records: writing back the later ones fails with
// EFBIG, which is reported, and Close says so.
TEST_F(RecordCacheTest, FailedWriteBackIsReportedWithItsErrno) {
  ScratchDir dir;
  RecordingKitErrors errors;
  ASSERT_TRUE(CreateTable("T", kHostTable, errors));
  Table t(errors);
  ASSERT_TRUE(t.Init("T"));
  t.Open();
  rlimit old{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  auto old_handler = signal(SIGXFSZ, SIG_IGN);
  rlimit small = old;
  small.rlim_cur = 161 + 5 * 41;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  Fill(t, 20);
  bool closed = t.Close();
  int error = errno;
  setrlimit(RLIMIT_FSIZE, &old);
  signal(SIGXFSZ, old_handler);
  EXPECT_FALSE(closed);
  EXPECT_EQ(error, EFBIG);
  ASSERT_FALSE(errors.seen.empty());
  for (size_t i = 0; i < errors.seen.size(); i++) {
    EXPECT_EQ(errors.failures[i], KitFailure::System(EFBIG));
    EXPECT_EQ(errors.seen[i].second, "T.DBF");
  }
  // What reached the file reads back: the first five records, the first one changed.
  Table u(errors);
  ASSERT_TRUE(u.Init("T"));
  EXPECT_EQ(u.RecordCount(), 5);
  u.Open();
  u.GetRec(Move::Top);
  EXPECT_EQ(u.FieldGet("COUNT"), "999   ");
}

// After write-backs failed (the file may not grow past five records), the table is
// used on as a run uses it until its next step: index builds, walks, searches,
// changes, appends and Close. Reading a record whose block never reached the file
// fails, and so does each block that takes the place of one that failed: every
// failure is a system error of the table's file, no walk goes on for ever, and the
// records that did reach the file read back as they were.
// With three blocks and with one, which each new block takes the place of.
TEST_F(RecordCacheTest, TableUsedOnAfterFailedWriteBacksStaysSound) {
  for (size_t blocks : {3, 1}) {
    SCOPED_TRACE(std::to_string(blocks) + " blocks");
    SetRecordCache(2 * 41, blocks);
    ScratchDir dir;
    RecordingKitErrors errors;
    ASSERT_TRUE(CreateTable("T", kHostTable, errors));
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    auto old_handler = signal(SIGXFSZ, SIG_IGN);
    rlimit small = old;
    small.rlim_cur = 161 + 5 * 41;
    {
      Table t(errors);
      ASSERT_TRUE(t.Init("T"));
      t.Open();
      ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
      Fill(t, 20);
      // The blocks of records 1 to 4 reached the file; of the block of 5 and 6 only
      // 5 did, and nothing of the block of 20: those two blocks cannot be read.
      for (long recno : {1, 6, 1, 20, 2, 5, 3, 4, 1}) {
        t.Go(recno);
        if (recno > 4) continue;
        EXPECT_EQ(t.RecNo(), recno);
        std::string host = "H" + std::to_string(recno), count = recno == 1 ? "999" : std::to_string(recno);
        EXPECT_EQ(t.FieldGet("HOST"), host.append(10 - host.size(), ' '));
        EXPECT_EQ(t.FieldGet("COUNT"), count.append(6 - count.size(), ' '));
      }
      for (int round = 0; round < 3; round++) {
        t.IndexOn("T", "HOST");
        long walked = 0;
        for (t.GetRec(Move::Top); !t.Eof() && walked <= 20; t.GetRec(Move::Next)) walked++;
        EXPECT_LE(walked, 20);
        for (int i = 1; i <= 20; i += 3) {
          t.Find("H" + std::to_string(i));
          t.Go(i);
          t.FieldPut("COUNT", std::to_string(100 + i));
          t.PutRec(i);
          t.GetRec(Move::Previous);
        }
        t.IndexUse("");
        for (t.GetRec(Move::Bottom); !t.Bof(); t.GetRec(Move::Previous)) t.PutRec(t.RecNo());
        t.Blank();
        t.FieldPut("HOST", "NEW");
        t.Append();
      }
      EXPECT_FALSE(t.Close());
      EXPECT_EQ(t.VerifyIndexes(), "");
    }
    setrlimit(RLIMIT_FSIZE, &old);
    signal(SIGXFSZ, old_handler);
    ASSERT_FALSE(errors.failures.empty());
    for (size_t i = 0; i < errors.failures.size(); i++) {
      EXPECT_TRUE(errors.failures[i].is_system()) << errors.seen[i].first << " " << errors.seen[i].second;
      EXPECT_EQ(errors.seen[i].second, "T.DBF");
    }
    errors.Clear();
    Table u(errors);
    ASSERT_TRUE(u.Init("T"));
    EXPECT_EQ(u.RecordCount(), 5);
    u.Open();
    long n = 0;
    for (u.GetRec(Move::Top); !u.Eof(); u.GetRec(Move::Next)) {
      std::string host = "H" + std::to_string(++n);
      EXPECT_EQ(u.FieldGet("HOST"), host.append(10 - host.size(), ' '));
    }
    EXPECT_EQ(n, 5);
    EXPECT_TRUE(errors.seen.empty());
  }
}

// Reads of a table's or an index's file that fail (the files cut short behind the
// kit's back, so that reads find their ends early) are system errors of that file,
// reported once, never a silent failure nor a damaged index: an index build that
// cannot read the records, an index attached over them, and index pages read again
// after they left a small cache.
TEST(FailedReads, AreSystemErrorsOfTheirFile) {
  ScratchDir dir;
  RecordingKitErrors errors;
  std::vector<std::vector<std::string>> rows;
  for (int i = 0; i < 5000; i++) rows.push_back({"H" + std::to_string(i * 7 % 5000)});
  MakeTable("T", rows, errors);
  const std::vector<std::pair<KitFailure, std::string>> eio_of_table{{KitFailure::System(EIO), "T.DBF"}};
  auto seen = [&] {
    std::vector<std::pair<KitFailure, std::string>> all;
    for (size_t i = 0; i < errors.failures.size(); i++) all.emplace_back(errors.failures[i], errors.seen[i].second);
    errors.Clear();
    return all;
  };
  SetRecordCache(2 * 41, 3);
  {
    SCOPED_TRACE("IndexOn over records cut off");
    Table t(errors);
    ASSERT_TRUE(t.Init("T"));
    t.Open();
    ASSERT_EQ(truncate("T.DBF", 161 + 100 * 41), 0);
    t.IndexOn("T", "HOST");
    EXPECT_EQ(seen(), eio_of_table);
    EXPECT_EQ(t.IndexCount(), 0);
  }
  seen();  // what Close of the cut table says is not looked at here
  MakeTable("T", rows, errors);
  {
    Table t(errors);
    ASSERT_TRUE(t.Init("T"));
    t.Open();
    t.IndexOn("T", "HOST");
    ASSERT_TRUE(t.Close());
    ASSERT_TRUE(t.Init("T"));
    t.Open();
    SCOPED_TRACE("IndexUse over records cut off");
    ASSERT_EQ(truncate("T.DBF", 161 + 100 * 41), 0);
    t.IndexUse("T");
    EXPECT_EQ(seen(), eio_of_table);
    EXPECT_EQ(t.IndexCount(), 0);
  }
  seen();
  MakeTable("T", rows, errors);
  SetIndexCache(8, 0);
  {
    Table t(errors);
    ASSERT_TRUE(t.Init("T"));
    t.Open();
    t.IndexOn("T", "HOST");
    ASSERT_TRUE(t.Close());
    ASSERT_TRUE(t.Init("T"));
    t.Open();
    t.IndexUse("T");
    ASSERT_EQ(seen(), (std::vector<std::pair<KitFailure, std::string>>{}));
    SCOPED_TRACE("index pages read again after the index was cut");
    ASSERT_EQ(truncate("T.NDX", 2 * 512), 0);
    long walked = 0;
    for (t.GetRec(Move::Top); !t.Eof() && walked <= 5000; t.GetRec(Move::Next)) walked++;
    EXPECT_LT(walked, 5000);
    EXPECT_EQ(seen(), (std::vector<std::pair<KitFailure, std::string>>{{KitFailure::System(EIO), "T.NDX"}}));
  }
  SetIndexCache(kIndexCacheFloorPages, kIndexCacheBudgetPages);
  SetRecordCache(kRecordBlockBytes, kRecordCacheBlocks, kRecordCacheBudgetBytes);
  errors.Clear();
}

// A table W of 300 records (NAME, COUNT right-aligned as counts kept in text order,
// NOTE) with an index on NAME and one on COUNT, beside a model of its records. No two
// records share a name or a count, so that each index has one order.
class WidenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(CreateTable("W", {{"NAME", 'C', 6, 0}, {"COUNT", 'C', 4, 0}, {"NOTE", 'C', 5, 0}}, errors));
    ASSERT_TRUE(t.Init("W"));
    t.Open();
    for (int i = 1; i <= 300; i++) Add("N" + std::to_string(1000 - i), (i * 37) % 500, "n" + std::to_string(i));
    t.IndexOn("WN", "NAME");
    t.IndexOn("WC", "COUNT");
    t.IndexUse("WC, WN");
  }
  void Add(const std::string& name, int count, const std::string& note) {
    t.Blank();
    rows.push_back({name, count, note});
    Put(rows.back());
    t.Append();
  }
  struct Row {
    std::string name;
    int count;
    std::string note;
  };
  void Put(const Row& r) {
    t.FieldPut("NAME", r.name);
    t.FieldPut("COUNT", Aligned(r.count, count_width));
    t.FieldPut("NOTE", r.note);
  }
  static std::string Aligned(int value, int width) {
    std::string text = std::to_string(value);
    return std::string(size_t(width) - text.size(), ' ') + text;
  }
  static std::string Padded(std::string text, int width) { return text.append(size_t(width) - text.size(), ' '); }
  // The record `recno` as the model has it, in the widths the fields have now.
  std::string Want(long recno) const {
    const Row& r = rows[size_t(recno - 1)];
    return Padded(r.name, name_width) + Aligned(r.count, count_width) + Padded(r.note, 5);
  }
  std::string Have() { return t.FieldGet("NAME") + t.FieldGet("COUNT") + t.FieldGet("NOTE"); }
  // Both orders walked in full against the model, every record once, and Find of
  // some counts; the indexes sound.
  void CheckOrders() {
    for (int order : {1, 2}) {
      SCOPED_TRACE("order " + std::to_string(order));
      t.SetOrder(order);
      std::vector<long> walked;
      for (t.GetRec(Move::Top); !t.Eof() && walked.size() <= rows.size(); t.GetRec(Move::Next)) {
        walked.push_back(t.RecNo());
        ASSERT_EQ(Have(), Want(t.RecNo()));
      }
      std::vector<long> want(rows.size());
      for (size_t i = 0; i < want.size(); i++) want[i] = long(i) + 1;
      std::stable_sort(want.begin(), want.end(), [&](long a, long b) {
        const Row &x = rows[size_t(a - 1)], &y = rows[size_t(b - 1)];
        return order == 1 ? x.count < y.count : Padded(x.name, name_width) < Padded(y.name, name_width);
      });
      ASSERT_EQ(walked, want);
    }
    t.SetOrder(1);
    for (int count : {0, 37, 111, 499}) {
      long want = 0;
      for (size_t i = 0; i < rows.size() && want == 0; i++)
        if (rows[i].count == count) want = long(i) + 1;
      EXPECT_EQ(t.Find(Aligned(count, count_width)), want != 0) << count;
      if (want != 0) {
        EXPECT_EQ(t.RecNo(), want);
      }
    }
    EXPECT_EQ(t.VerifyIndexes(), "");
  }
  // The closed file: a dBASE III table of the model's records in the fields' widths
  // (header, descriptors, record length, count, end-of-file byte), its indexes
  // valid for other readers.
  void CheckFile() {
    const std::string f = ReadFile("W.DBF");
    const unsigned length = 1 + unsigned(name_width + count_width + 5);
    EXPECT_EQ(U32(f, 4), rows.size());
    EXPECT_EQ(U16(f, 8), 32u * 4 + 1);
    EXPECT_EQ(U16(f, 10), length);
    EXPECT_EQ(Byte(f, 32 + 16), unsigned(name_width));
    EXPECT_EQ(Byte(f, 64 + 16), unsigned(count_width));
    EXPECT_EQ(Byte(f, 96 + 16), 5u);
    ASSERT_EQ(f.size(), 129 + rows.size() * length + 1);
    EXPECT_EQ(f.back(), '\x1A');
    for (size_t i = 0; i < rows.size(); i++) ASSERT_EQ(f.substr(129 + i * length + 1, length - 1), Want(long(i) + 1));
    std::vector<long> all(rows.size());
    for (size_t i = 0; i < all.size(); i++) all[i] = long(i) + 1;
    EXPECT_EQ(NdxFileProblems("WC.NDX", &all), "");
    EXPECT_EQ(NdxFileProblems("WN.NDX", &all), "");
    EXPECT_EQ(U16(ReadFile("WC.NDX"), 12), unsigned(count_width));  // the key length
    EXPECT_EQ(U16(ReadFile("WN.NDX"), 12), unsigned(name_width));
  }

  ScratchDir dir;
  RecordingKitErrors errors;
  Table t{errors};
  std::vector<Row> rows;
  int name_width = 6, count_width = 4;
};

TEST_F(WidenTest, WidenedFieldsKeepEveryRecordTheBufferAndBothIndexes) {
  // Changes the indexes have not taken in yet, and a record buffer changed since it
  // was read: the widening keeps them all.
  for (long recno : {5, 50, 150}) {
    t.Go(recno);
    rows[size_t(recno - 1)].count = 9000 + int(recno);
    Put(rows[size_t(recno - 1)]);
    t.PutRec(recno);
  }
  t.Go(17);
  t.FieldPut("NOTE", "edit");
  const Table::FieldRef count = t.Field("COUNT");
  ASSERT_TRUE(t.WidenField(count, 6, true));
  count_width = 6;
  EXPECT_EQ(t.RecNo(), 17);
  EXPECT_EQ(t.FieldGet("NOTE"), "edit ");
  EXPECT_EQ(t.FieldView(count), Aligned(rows[16].count, 6));  // a reference named before
  EXPECT_EQ(t.FieldBytes(count), nullptr);
  t.PutRec(17);
  rows[16].note = "edit";
  EXPECT_EQ(t.RecordCount(), 300);
  ASSERT_NO_FATAL_FAILURE(CheckOrders());
  // Counts in the new width, a figure of all six characters among them.
  t.Go(9);
  rows[8].count = 123456;
  Put(rows[8]);
  t.PutRec(9);
  Add("NEW", 777, "added");
  ASSERT_NO_FATAL_FAILURE(CheckOrders());
  EXPECT_TRUE(errors.seen.empty());
  ASSERT_TRUE(t.Close());
  ASSERT_NO_FATAL_FAILURE(CheckFile());

  // The table opened again, its indexes attached; then widened twice more: NAME,
  // before COUNT (the index on COUNT finds its key where it moved), then COUNT again.
  ASSERT_TRUE(t.Init("W"));
  t.Open();
  t.IndexUse("WC, WN");
  ASSERT_EQ(t.IndexCount(), 2);
  ASSERT_NO_FATAL_FAILURE(CheckOrders());
  ASSERT_TRUE(t.WidenField(t.Field("NAME"), 8, false));
  name_width = 8;
  ASSERT_NO_FATAL_FAILURE(CheckOrders());
  for (long recno : {3, 77, 301}) {
    t.Go(recno);
    rows[size_t(recno - 1)].count = 542 + int(recno);
    Put(rows[size_t(recno - 1)]);
    t.PutRec(recno);
  }
  ASSERT_NO_FATAL_FAILURE(CheckOrders());
  ASSERT_TRUE(t.WidenField(t.Field("COUNT"), 7, true));
  count_width = 7;
  ASSERT_TRUE(t.WidenField(t.Field("COUNT"), 5, true));  // never narrower
  Add("LAST", 1234567, "big");
  ASSERT_NO_FATAL_FAILURE(CheckOrders());
  EXPECT_TRUE(errors.seen.empty());
  ASSERT_TRUE(t.Close());
  ASSERT_NO_FATAL_FAILURE(CheckFile());
  ASSERT_TRUE(t.Init("W"));
  t.Open();
  t.IndexUse("WC, WN");
  ASSERT_NO_FATAL_FAILURE(CheckOrders());
  EXPECT_TRUE(errors.seen.empty());
}

// Beyond its own blocks a table's cache grows while all tables' blocks together fit
// the budget (here ten blocks of two records): records reach the file only when
// their block leaves the cache, so the file's size shows how many blocks were kept.
TEST_F(RecordCacheTest, TablesShareTheBudgetAndGiveItBackWhenClosed) {
  ScratchDir dir;
  RecordingKitErrors errors;
  SetRecordCache(2 * 41, 3, 10 * 2 * 41);
  auto records_on_file = [](const char* name) { return (ReadFile(name).size() - 161) / 41; };
  auto append = [](Table& t, int n) {
    for (int i = 1; i <= n; i++) {
      t.Blank();
      t.FieldPut("HOST", "H" + std::to_string(i));
      t.Append();
    }
  };
  for (const char* name : {"A", "B", "C"}) ASSERT_TRUE(CreateTable(name, kHostTable, errors));
  Table a(errors), b(errors), c(errors);
  ASSERT_TRUE(a.Init("A"));
  a.Open();
  append(a, 30);  // 15 blocks: 10 kept, the 5 oldest written
  EXPECT_EQ(records_on_file("A.DBF"), 10u);
  ASSERT_TRUE(b.Init("B"));
  b.Open();
  append(b, 10);  // the budget is taken: its own 3 blocks only
  EXPECT_EQ(records_on_file("B.DBF"), 4u);
  ASSERT_TRUE(a.Close());
  ASSERT_TRUE(b.Close());
  EXPECT_EQ(records_on_file("A.DBF"), 30u);
  ASSERT_TRUE(c.Init("C"));
  c.Open();
  append(c, 24);  // all the room is back: 10 blocks kept
  EXPECT_EQ(records_on_file("C.DBF"), 4u);
  ASSERT_TRUE(c.Close());
  // What the kept blocks held reaches the file at Close.
  Table u(errors);
  ASSERT_TRUE(u.Init("C"));
  u.Open();
  int n = 0;
  for (u.GetRec(Move::Top); !u.Eof(); u.GetRec(Move::Next)) {
    std::string host = "H" + std::to_string(++n);
    EXPECT_EQ(u.FieldGet("HOST"), host.append(10 - host.size(), ' '));
  }
  EXPECT_EQ(n, 24);
  EXPECT_TRUE(errors.seen.empty());
}

}  // namespace
}  // namespace veskor::kit
