// The six work tables: exact record lengths and field order, the files each open
// step leaves, ROUTE's two orders, and APPEND keeping a table and counting on.
#include "worktables/work_tables.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "worktables/kit_test_dir.h"
#include "worktables/recording_kit_errors.h"

namespace veskor {
namespace {

using kit::ReadFile;
using kit::U16;

// The field names of a .DBF in file order, each with its type and width.
std::string Layout(const std::string& file) {
  std::string f = ReadFile(file), out;
  // Field descriptors are 32 bytes each and follow a 32-byte header. The size check keeps the
  // reads at offsets 11 and 16 inside the string even if the 0x0D terminator is absent. With the
  // five SESSION fields the descriptors start at 32, 64, 96, 128 and 160, and the terminator is at
  // 192.
  for (size_t at = 32; at + 32 <= f.size() && f[at] != '\x0D'; at += 32) {
    // The name is NUL-padded, so building from c_str() stops at its end. The width byte goes
    // through unsigned char so that a width above 127 would not print as negative.
    out +=
        std::string(f.c_str() + at) + ":" + f[at + 11] + std::to_string(static_cast<unsigned char>(f[at + 16])) + " ";
  }
  return out;
}

TEST(WorkTables, SchemasByteExact) {
  kit::ScratchDir dir;
  kit::RecordingKitErrors errors;
  struct Case {
    int kind;
    const char* name;
    // The sum of the field widths plus one byte for the deletion flag: SESSION has 10 + 16 + 1 + 1
    // + 8 = 36, so 37.
    unsigned record_length;
    const char* layout;
  } cases[] = {
      {kSessionKind, "SESSION", 37, "HOST:C10 ID:C16 SESS_ERR:C1 VALID:C1 DATE:D8 "},
      {kCallKind, "CALL", 87,
       "HOST:C10 SESS_VER:C2 ORIGINATE:N6 ANSWER:N6 TOT_DURAT:N9 IN_DURAT:N8 OUT_DURAT:N8 CON_TYPE:C2 "
       "RES0:N6 RES1:N6 RES2:N6 RES127:N6 RES255:N6 SPEED:C5 "},
      {kTransKind, "TRANS", 70,
       "HOST:C10 DURATION:N9 INBOUND:N6 OUTBOUND:N6 BYTES:N12 ATTACH:N8 RES0:N6 RES1:N6 RES255:N6 "},
      {kRouteKind, "ROUTE", 52, "USER:C8 WORKGROUP:C18 SENT:C6 RECEIVED:C6 TOTALMSG:C9 UN_DELIV:C4 "},
      {kHubsKind, "HUBS", 35, "HOST:C10 SERIAL_NO:C12 MSG_SENT:N6 MSG_REC:N6 "},
      {kMsgTotKind, "MSGTOT", 91,
       "ALL:N9 RECEIVED:N9 SENT:N9 INTERNAL:N9 HVIA:N9 BYTES_REC:N9 ATTACH:N9 UNREACH:N9 NO_RIGHTS:N9 UNDELIV:N9 "},
  };
  for (const Case& c : cases) {
    CreateWorkTable(c.name, c.kind, errors);
    std::string f = ReadFile(std::string(c.name) + ".DBF");
    // The header length at offset 8 is 32 bytes, 32 per field and the terminator, so SESSION's 193
    // gives (193 - 33) / 32 = 5 fields. The size check then allows a single byte after the header,
    // which proves that no record was written.
    size_t fields = (U16(f, 8) - 33) / 32;
    EXPECT_EQ(f.size(), 32 * fields + 33 + 1) << c.name;
    EXPECT_EQ(U16(f, 10), c.record_length) << c.name;
    EXPECT_EQ(Layout(std::string(c.name) + ".DBF"), c.layout) << c.name;
  }
  EXPECT_TRUE(errors.seen.empty());
}

TEST(WorkTables, OpenStepsBuildEveryIndex) {
  kit::ScratchDir dir;
  kit::RecordingKitErrors errors;
  WorkTables tables(errors);
  OpenCallTables(tables, false);
  EXPECT_TRUE(OpenLogTables(tables, false));
  OpenTransferTable(tables, false);
  for (const char* file : {"HUBS.NDX", "SESSION.NDX", "CALL.NDX", "ROUTE.NDX", "RTOTAL.NDX", "TRANS.NDX"})
    EXPECT_TRUE(std::ifstream(file).good()) << file;
  // MSGTOT takes the default branch of the open sequence, which returns before any index is built
  // or attached.
  EXPECT_FALSE(std::ifstream("MSGTOT.NDX").good());
  EXPECT_EQ(tables.ROUTE.IndexCount(), 2);
  EXPECT_EQ(tables.MSGTOT.IndexCount(), 0);
  for (kit::Table* t : {&tables.HUBS, &tables.SESSION, &tables.CALL, &tables.TRANS}) EXPECT_EQ(t->IndexCount(), 1);
  // The key expression starts at offset 24. The explicit length 3 makes the terminating NUL part
  // of the comparison, so a longer name that begins with ID would fail.
  EXPECT_EQ(ReadFile("SESSION.NDX").substr(24, 3), std::string("ID\0", 3));
  // The key length at offset 12 must equal the width of the indexed field: 16 for ID, 18 for
  // WORKGROUP and 10 for HOST.
  EXPECT_EQ(U16(ReadFile("SESSION.NDX"), 12), 16u);
  EXPECT_EQ(U16(ReadFile("ROUTE.NDX"), 12), 18u);
  EXPECT_EQ(U16(ReadFile("HUBS.NDX"), 12), 10u);

  // ROUTE: WORKGROUP controls; SetOrder 2 gives the TOTALMSG order.
  const char* rows[][2] = {{"B", "        3"}, {"A", "       12"}, {"C", "        3"}};
  // TOTALMSG is a character field, so its index compares text. Padding the numbers on the left to
  // the full width of 9 makes text order agree with numeric order: "        3" sorts before "
  // 12", whereas a bare "12" would sort before "3".
  for (auto& r : rows) {
    tables.ROUTE.Blank();
    tables.ROUTE.FieldPut("WORKGROUP", r[0]);
    tables.ROUTE.FieldPut("TOTALMSG", r[1]);
    tables.ROUTE.Append();
  }
  std::string order;
  for (tables.ROUTE.GetRec(kit::Move::Top); !tables.ROUTE.Eof(); tables.ROUTE.GetRec(kit::Move::Next))
    order += tables.ROUTE.FieldGet("WORKGROUP")[0];
  // Order 2 is RTOTAL, the second name in the list given to IndexUse. B and C tie on 3 and come
  // out in the order they were appended, then A with 12, hence BCA.
  tables.ROUTE.SetOrder(2);
  order += "/";
  for (tables.ROUTE.GetRec(kit::Move::Top); !tables.ROUTE.Eof(); tables.ROUTE.GetRec(kit::Move::Next))
    order += tables.ROUTE.FieldGet("WORKGROUP")[0];
  EXPECT_EQ(order, "ABC/BCA");
  for (kit::Table* t : {&tables.CALL, &tables.ROUTE, &tables.MSGTOT, &tables.HUBS, &tables.TRANS, &tables.SESSION}) {
    CloseWorkTable(*t);
    EXPECT_FALSE(t->IsOpen());
  }
  EXPECT_TRUE(errors.seen.empty());
}

TEST(WorkTables, AppendKeepsExistingTablesAndCountsOn) {
  kit::ScratchDir dir;
  kit::RecordingKitErrors errors;
  {
    WorkTables tables(errors);
    OpenTransferTable(tables, false);
    tables.TRANS.Blank();
    tables.TRANS.FieldPut("HOST", "EARLIER");
    tables.TRANS.FieldPut("INBOUND", "4");
    tables.TRANS.Append();
    EXPECT_TRUE(OpenLogTables(tables, true));  // no MSGTOT.DBF yet: created, new
    // This record matters to the next block: a kept MSGTOT with no records would make
    // OpenLogTables return true again.
    tables.MSGTOT.Blank();
    tables.MSGTOT.FieldPut("ALL", "7");
    tables.MSGTOT.Append();
    // The next block opens the same files through new table objects, so these are closed first.
    // HUBS, SESSION and CALL were never opened here.
    CloseWorkTable(tables.TRANS);
    CloseWorkTable(tables.MSGTOT);
    CloseWorkTable(tables.ROUTE);
  }
  {
    WorkTables tables(errors);
    OpenTransferTable(tables, true);
    EXPECT_EQ(tables.TRANS.RecordCount(), 1);
    // The lookup goes through the HOST index that this open has just rebuilt. It is an ASSERT
    // because the update below writes to the record found.
    ASSERT_TRUE(tables.TRANS.Find("EARLIER"));
    tables.TRANS.FieldPut("INBOUND", "5");
    // Writing back to the current record number replaces EARLIER in place, so only the append of
    // LATER raises the count, from 1 to 2.
    tables.TRANS.PutRec(tables.TRANS.RecNo());
    tables.TRANS.Blank();
    tables.TRANS.FieldPut("HOST", "LATER");
    tables.TRANS.Append();
    EXPECT_FALSE(OpenLogTables(tables, true));  // kept with its record
    tables.MSGTOT.GetRec(kit::Move::Top);
    // The value comes back left-aligned and filled with blanks to the field width of 9, even
    // though ALL is numeric.
    EXPECT_EQ(tables.MSGTOT.FieldGet("ALL"), "7        ");
    CloseWorkTable(tables.TRANS);
    CloseWorkTable(tables.MSGTOT);
    CloseWorkTable(tables.ROUTE);
  }
  {
    WorkTables tables(errors);
    OpenTransferTable(tables, true);
    EXPECT_EQ(tables.TRANS.RecordCount(), 2);
    ASSERT_TRUE(tables.TRANS.Find("EARLIER"));
    EXPECT_EQ(tables.TRANS.FieldGet("INBOUND"), "5     ");
    CloseWorkTable(tables.TRANS);
  }
  {
    WorkTables tables(errors);
    // The three earlier blocks leave TRANS.DBF with two records, so a count of 0 shows that the
    // file was replaced and not kept.
    OpenTransferTable(tables, false);  // without APPEND: afresh
    EXPECT_EQ(tables.TRANS.RecordCount(), 0);
    CloseWorkTable(tables.TRANS);
  }
  EXPECT_TRUE(errors.seen.empty());
}

}  // namespace
}  // namespace veskor
