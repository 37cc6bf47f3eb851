// Arithmetic on the counts and sums that the work tables keep as decimal text: the
// field of the table's current record buffer is read, worked on and, in the Put
// forms, written back into the buffer (the file changes with PutRec or Append).
// Counts and sums are kept in 64 bits and never wrap. A blank or unreadable count
// counts as 0; a stored sum that is no number sounds the console bell and counts as
// 0. A figure is never stored cut to its field: a field too narrow for it is widened
// first (WidenForFigure). Each function takes its field by name or by a reference
// named once (for the per-record paths); both report a missing field through the
// kit alike.
#pragma once

#include <string>
#include <string_view>

#include "platform/console.h"
#include "worktables/table_kit.h"

namespace veskor {

// The field plus one, in decimal without padding.
std::string FieldInc(kit::Table& table, std::string_view field);
std::string FieldInc(kit::Table& table, const kit::Table::FieldRef& field);
// The field plus `value` (an unreadable `value` counts as 0, silently).
std::string FieldAdd(platform::Console& console, kit::Table& table, std::string_view field, std::string_view value);
std::string FieldAdd(platform::Console& console, kit::Table& table, const kit::Table::FieldRef& field,
                     std::string_view value);
// True when the field without its trailing blanks is not exactly `text`.
bool FieldDiffers(kit::Table& table, std::string_view field, std::string_view text);
bool FieldDiffers(kit::Table& table, const kit::Table::FieldRef& field, std::string_view text);

// Puts the text of a figure into its field, widening the field first when the text
// does not fit (a table's fields are widened for all its records: see WidenForFigure).
// `right_aligned`: the field's texts are kept right-aligned.
void PutFigure(kit::Table& table, const kit::Table::FieldRef& field, std::string_view text, bool right_aligned = false);
// Makes `field` of `table` exactly as wide as `text` (Table::WidenField: every record
// of the table keeps its text, padded on the right, or on the left when the field's
// texts are kept right-aligned). A table that cannot be rewritten has reported its
// failure, and the run ends at its next step.
void WidenForFigure(kit::Table& table, const kit::Table::FieldRef& field, std::string_view text,
                    bool right_aligned = false);

// A number written into a numeric field as its decimal text: what a field that takes
// a number from an input line holds (the value as the program reads the line's text,
// never the text itself).
void PutNumber(kit::Table& table, const kit::Table::FieldRef& field, int64_t value);

// FieldInc and FieldAdd written back into the field, from the stack: the usual plain
// count counts up on its digits where they are stored.
void PutFieldInc(kit::Table& table, const kit::Table::FieldRef& field);
// PutFieldInc `times` times over (none for 0 or less), at once.
void PutFieldIncTimes(kit::Table& table, const kit::Table::FieldRef& field, int64_t times);
void PutFieldAdd(platform::Console& console, kit::Table& table, const kit::Table::FieldRef& field,
                 std::string_view value);
// FieldAdd of a value already read as a number, written back.
void AddToField(platform::Console& console, kit::Table& table, const kit::Table::FieldRef& field, int64_t add);
// FieldInc written back right-aligned in `width` characters, as RightAlign does (a
// count kept in text order, such as ROUTE's TOTALMSG); `width` is the field's width
// as made, and a field widened since is aligned in its own width.
void PutFieldIncAligned(kit::Table& table, const kit::Table::FieldRef& field, std::size_t width);

}  // namespace veskor
