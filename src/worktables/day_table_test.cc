// The per-day table: its layout, and consolidation over two runs (what the first
// run kept and the second counted add up per day and hour).
#include "worktables/day_table.h"

#include <gtest/gtest.h>

#include "base/day_numbers.h"
#include "worktables/kit_test_dir.h"
#include "worktables/recording_kit_errors.h"
#include "worktables/table_kit.h"

namespace veskor {
namespace {

using kit::ReadFile;
using kit::U16;

TEST(DayTable, Layout) {
  kit::ScratchDir dir;
  kit::RecordingKitErrors errors;
  CreateDayTable(errors);
  const std::string f = ReadFile(kDayTableFile);
  std::string layout;
  // DBF layout: a 32-byte header, then one 32-byte descriptor per field, with the zero-ended name
  // at byte 0, the type at byte 11 and the width at byte 16. A 0x0D byte ends the list.
  for (std::size_t at = 32; at + 32 <= f.size() && f[at] != '\x0D'; at += 32)
    layout +=
        std::string(f.c_str() + at) + ":" + f[at + 11] + std::to_string(static_cast<unsigned char>(f[at + 16])) + " ";
  EXPECT_EQ(layout, "DATE:D8 HOUR:N2 CALLS:N10 FAILED:N10 CONNECT:N19 MESSAGES:N10 BYTES:N19 ");
  // Bytes 10 and 11 of the header hold the record length. The leading 1 is the deletion mark in
  // front of the fields, which gives 79 in all.
  EXPECT_EQ(U16(f, 10), 1u + 8 + 2 + 10 + 10 + 19 + 10 + 19);
  EXPECT_TRUE(errors.seen.empty());
}

TEST(DayTable, ConsolidatesOverTwoRuns) {
  kit::ScratchDir dir;
  kit::RecordingKitErrors errors;
  const int32_t day = JulianDay(1, 4, 93);
  DayTraffic first;
  // The flag marks a failed call, so these two give hour 9 CALLS 2, FAILED 1 and CONNECT 120 + 60
  // = 180.
  first.AddCall(day, 9, true, 120);
  first.AddCall(day, 9, false, 60);
  first.AddMessage(day, 10);
  first.AddBytes(day, kNoHour, 500);
  first.AddBytes(day + 1, 0, 0);  // nothing counted: no record
  // The largest figure has 19 digits and fills BYTES exactly, so it is stored without widening the
  // field.
  first.AddBytes(day + 2, 23, INT64_MAX);
  SaveDayTable(first, errors);

  {
    kit::Table table(errors);
    table.Init(kDayTableName);
    table.Open();
    EXPECT_EQ(table.RecordCount(), 4);
    table.GetRec(kit::Move::Top);  // the hour that names none sorts first, with a blank HOUR
    EXPECT_EQ(table.FieldGet("DATE"), "00930104");
    EXPECT_EQ(table.FieldGet("HOUR"), "  ");
    EXPECT_EQ(table.FieldGet("BYTES"), std::string("500") + std::string(16, ' '));
    table.GetRec(kit::Move::Next);
    EXPECT_EQ(table.FieldGet("HOUR"), "9 ");
    EXPECT_EQ(table.FieldGet("CALLS"), "2         ");
    EXPECT_EQ(table.FieldGet("FAILED"), "1         ");
    EXPECT_EQ(table.FieldGet("CONNECT"), std::string("180") + std::string(16, ' '));
    table.GetRec(kit::Move::Next);
    EXPECT_EQ(table.FieldGet("HOUR"), "10");
    EXPECT_EQ(table.FieldGet("MESSAGES"), "1         ");
    table.GetRec(kit::Move::Next);
    EXPECT_EQ(table.FieldGet("BYTES"), "9223372036854775807");
    table.Close();
  }

  // The second run: the kept days, then its own counts, written anew.
  DayTraffic second;
  // Loading has to come before the save below, which creates DAYS.DBF anew: days not read into
  // `second` by then would be lost.
  LoadDayTable(second, errors);
  EXPECT_EQ(second.Total(), first.Total());
  second.AddCall(day, 9, false, 40);
  second.AddMessage(day + 5, 1);
  SaveDayTable(second, errors);

  DayTraffic kept;
  LoadDayTable(kept, errors);
  // Four slots kept from the first run plus day + 5, hour 1. The second call at hour 9 joins the
  // slot already there: 3 calls, 180 + 40 = 220.
  EXPECT_EQ(kept.slots().size(), 5u);
  EXPECT_EQ(kept.slots().at({day, 9}), (TrafficCounts{3, 1, 220, 0, 0}));
  EXPECT_EQ(kept.slots().at({day, 10}), (TrafficCounts{0, 0, 0, 1, 0}));
  EXPECT_EQ(kept.slots().at({day, kNoHour}), (TrafficCounts{0, 0, 0, 0, 500}));
  EXPECT_EQ(kept.slots().at({day + 2, 23}).bytes, INT64_MAX);
  EXPECT_EQ(kept.slots().at({day + 5, 1}), (TrafficCounts{0, 0, 0, 1, 0}));
  EXPECT_TRUE(errors.seen.empty());
}

TEST(DayTable, ACountTooWideForItsFieldWidensItAndIsKeptWhole) {
  kit::ScratchDir dir;
  kit::RecordingKitErrors errors;
  const int32_t day = JulianDay(1, 4, 93);
  DayTraffic t;
  // Hour 2 is appended while CALLS is still 10 wide. The 11 digits of hour 3 then widen the field,
  // so a record already in the file has to be carried over to the new width.
  t.Add(day, 2, TrafficCounts{5, 0, 0, 0, 0});
  t.Add(day, 3, TrafficCounts{12345678901, 0, 0, 0, 0});
  SaveDayTable(t, errors);
  {
    kit::Table table(errors);
    table.Init(kDayTableName);
    table.Open();
    table.GetRec(kit::Move::Top);
    EXPECT_EQ(table.FieldGet("CALLS"), "5          ");  // the record before keeps its text, widened
    table.GetRec(kit::Move::Next);
    EXPECT_EQ(table.FieldGet("CALLS"), "12345678901");
    table.Close();
  }
  DayTraffic kept;
  // The padding added by the widening is trimmed on reading, so the 5 comes back unchanged.
  LoadDayTable(kept, errors);
  EXPECT_EQ(kept.slots().at({day, 2}).calls, 5);
  EXPECT_EQ(kept.slots().at({day, 3}).calls, 12345678901);
  EXPECT_TRUE(errors.seen.empty());
}

}  // namespace
}  // namespace veskor
