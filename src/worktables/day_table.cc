// The per-day table.
#include "worktables/day_table.h"

#include <charconv>
#include <vector>

#include "base/day_numbers.h"
#include "base/text_ops.h"
#include "worktables/field_arithmetic.h"
#include "worktables/table_kit.h"
#include "worktables/work_tables.h"

namespace veskor {

namespace {

// The count fields and where each keeps its figure.
struct CountField {
  const char* name;
  int width;
  int64_t TrafficCounts::*count;
};
// Counts of one hour fit 10 digits; the sums of times and bytes any 64-bit figure.
constexpr CountField kCountFields[] = {{"CALLS", 10, &TrafficCounts::calls},
                                       {"FAILED", 10, &TrafficCounts::failed},
                                       {"CONNECT", 19, &TrafficCounts::connect},
                                       {"MESSAGES", 10, &TrafficCounts::messages},
                                       {"BYTES", 19, &TrafficCounts::bytes}};

// A count of the table: blanks at both ends, an optional minus and digits; 0 for
// anything else. Every 64-bit figure reads (a sum that stopped at the largest value
// included).
int64_t FieldNumber(kit::Table& table, const kit::Table::FieldRef& field) {
  std::string_view text = TrimRightView(table.FieldView(field));
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return 0;
  return value;
}

// The fields of DAYS.DBF, named once it is open.
struct DayFields {
  kit::Table::FieldRef date, hour;
  std::vector<kit::Table::FieldRef> counts;  // as kCountFields
};

DayFields OpenDayTable(kit::Table& table) {
  table.Init(kDayTableName);
  table.Open();
  DayFields fields{table.Field("DATE"), table.Field("HOUR"), {}};
  for (const CountField& f : kCountFields) fields.counts.push_back(table.Field(f.name));
  return fields;
}

}  // namespace

void CreateDayTable(kit::KitErrors& errors) {
  std::vector<kit::FieldSpec> fields = {{"DATE", 'D', 8, 0}, {"HOUR", 'N', 2, 0}};
  for (const CountField& f : kCountFields) fields.push_back({f.name, 'N', f.width, 0});
  kit::CreateTable(kDayTableName, fields, errors);
}

void LoadDayTable(DayTraffic& traffic, kit::KitErrors& errors) {
  kit::Table table(errors);
  const auto [date, hour, counts] = OpenDayTable(table);
  for (table.GetRec(kit::Move::Top); !table.Eof(); table.GetRec(kit::Move::Next)) {
    TrafficCounts record;
    for (std::size_t i = 0; i < counts.size(); ++i) record.*kCountFields[i].count = FieldNumber(table, counts[i]);
    int64_t h;
    const bool has_hour = ParseInteger(TrimRightView(table.FieldView(hour)), 0, 23, h);
    traffic.Add(DateTextToDay(table.FieldView(date)), has_hour ? static_cast<int>(h) : kNoHour, record);
  }
  CloseWorkTable(table);
}

void SaveDayTable(const DayTraffic& traffic, kit::KitErrors& errors) {
  CreateDayTable(errors);
  kit::Table table(errors);
  const auto [date, hour, counts] = OpenDayTable(table);
  for (const auto& [slot, record] : traffic.slots()) {
    if (record.Empty()) continue;
    table.Blank();
    table.FieldPut(date, DayToDateText(slot.first));
    if (slot.second != kNoHour) PutNumber(table, hour, slot.second);
    for (std::size_t i = 0; i < counts.size(); ++i) PutNumber(table, counts[i], record.*kCountFields[i].count);
    table.Append();
  }
  CloseWorkTable(table);
}

}  // namespace veskor
