// The call record phase: reads the call record file into CALL (one row per host),
// SESSION (one row per call inside the report window) and HUBS (serial numbers),
// and writes hang and serial-change reports to the error log. Also the field
// arithmetic on work-table fields that the message and transfer readers share.
#include "calls/call_reader.h"

#include <cstdint>

#include "run/run.h"
#include "run/text_ops.h"
#include "worktables/table_kit.h"

namespace veskor {

bool SessionValid(std::string_view total, std::string_view outbound, std::string_view inbound) {
  int32_t tot, out, in;
  if (!ParseInt32(total, tot) || !ParseInt32(outbound, out) || !ParseInt32(inbound, in)) return false;
  // In 64 bits: the setup time of extreme values must not overflow.
  int64_t setup = int64_t{tot} - (int64_t{in} + int64_t{out});
  return setup >= 0 && setup <= 1000;
}

std::string FieldInc(kit::Table& table, std::string_view field) {
  uint16_t count;
  ParseUInt16(TrimRight(table.FieldGet(field)), count);  // 0 when unreadable
  count = static_cast<uint16_t>(count + 1);
  return std::to_string(count);
}

std::string FieldAdd(Run& run, kit::Table& table, std::string_view field, std::string_view value) {
  int32_t stored;
  if (!ParseInt32(TrimRight(table.FieldGet(field)), stored)) run.con.Bell();
  int32_t add = Int32Or0(value);
  // A 32-bit sum that wraps, as a 32-bit count does.
  uint32_t sum = static_cast<uint32_t>(stored) + static_cast<uint32_t>(add);
  return std::to_string(static_cast<int32_t>(sum));
}

bool FieldDiffers(kit::Table& table, std::string_view field, std::string_view text) {
  return TrimRight(table.FieldGet(field)) != text;
}

}  // namespace veskor
