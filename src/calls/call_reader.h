// The call record phase: reads the call record file into CALL, SESSION and HUBS,
// counts session errors and writes hang and serial-number reports to the error log.
// Also the field arithmetic on work-table fields that the other readers share.
#pragma once

#include <string>
#include <string_view>

#include "worktables/table_kit.h"

namespace veskor {

struct Run;

// The whole call phase: reads the header of run.opt.CallFileName, opens HUBS,
// SESSION and CALL and the report outputs, and counts every call record line.
// A missing file or an invalid header ends the run (RunEnd, exit code 0); a failed
// read ends it with the I/O failure report.
void ReadCallFile(Run& run);

// True when the three times are numbers and total - (inbound + outbound), the
// set-up and hang-up time, lies between 0 and 1000 seconds inclusive.
bool SessionValid(std::string_view total, std::string_view outbound, std::string_view inbound);

// The field arithmetic takes the field by name or by a reference named once (for
// the per-record paths); both forms report a missing field alike.
// The field of the table's current record buffer plus one, as a 16-bit unsigned
// count that wraps (blank or unreadable counts as 0), in decimal without padding.
std::string FieldInc(kit::Table& table, std::string_view field);
std::string FieldInc(kit::Table& table, const kit::Table::FieldRef& field);
// The field plus `value`; a stored text that is no number sounds the console bell
// and counts as 0; an unreadable `value` counts as 0 silently.
std::string FieldAdd(Run& run, kit::Table& table, std::string_view field, std::string_view value);
std::string FieldAdd(Run& run, kit::Table& table, const kit::Table::FieldRef& field, std::string_view value);
// True when the field without its trailing blanks is not exactly `text`.
bool FieldDiffers(kit::Table& table, std::string_view field, std::string_view text);
bool FieldDiffers(kit::Table& table, const kit::Table::FieldRef& field, std::string_view text);
// FieldInc and FieldAdd written back into the field (FieldPut), for the per-record
// paths: the new text goes from the stack into the record buffer.
void PutFieldInc(kit::Table& table, const kit::Table::FieldRef& field);
void PutFieldAdd(Run& run, kit::Table& table, const kit::Table::FieldRef& field, std::string_view value);

}  // namespace veskor
