// What the run knows of the SESSION rows it stores, kept in memory while SESSION is
// open: for each row, its HOST and whether it carries the session-error mark, as one
// byte; and the first and last day of the rows' DATEs. The transfer pass so takes a
// row it needs without reading it back from the file, and a row stored with a blank
// VALID that nothing has stored since is known to be unused. A row is unknown (its
// byte 0) when the table held it before the watching began, when it was stored with
// VALID "*", when more hosts came than a byte tells apart, or beyond the rows kept;
// its reader then reads the row.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "worktables/table_kit.h"

namespace veskor {

class SessionRows {
 public:
  // Rows kept at most: one byte each (a year of a busy hub has 10^7).
  static constexpr size_t kMaxRows = size_t{1} << 24;

  SessionRows() = default;
  SessionRows(const SessionRows&) = delete;
  SessionRows& operator=(const SessionRows&) = delete;

  // Forgets every row and watches `session` (open) from its next record on; a table
  // without the fields of SESSION's layout is not watched (every row unknown).
  void Watch(kit::Table& session);

  struct Row {
    std::string_view host;  // HOST at full width, good while this object is
    bool session_error = false;
  };
  // True, with `row`'s facts, when the row is known; `session` must be the table
  // watched (a table bound anew since, or another one, knows no row).
  bool Known(kit::Table& session, long row, Row& facts) const {
    if (row < first_ || static_cast<size_t>(row - first_) >= rows_) return false;
    const size_t at = static_cast<size_t>(row - first_);
    const uint8_t code = chunks_[at >> kChunkBits][at & (kChunk - 1)];
    if (code == 0 || session.FieldBytes(host_) == nullptr) return false;
    const size_t width = static_cast<size_t>(host_.width);
    facts.host = std::string_view(host_text_.data() + ((code - 1u) >> 1) * width, width);
    facts.session_error = ((code - 1u) & 1) != 0;
    return true;
  }
  // True when the DATE of every known row gives (as DateGet reads it) a day from
  // `first` to `last`; true as well when no row is known.
  bool DaysWithin(int32_t first, int32_t last) const { return !any_day_ || (min_day_ >= first && max_day_ <= last); }

 private:
  static constexpr size_t kMaxHosts = 127;  // codes 1..254: host * 2 + error mark + 1
  static constexpr size_t kHostSlots = 512;
  // The bytes in chunks, so that the room grows with the rows and no further.
  static constexpr int kChunkBits = 16;
  static constexpr size_t kChunk = size_t{1} << kChunkBits;

  void Stored(kit::Table& session, long row);
  uint8_t Code(kit::Table& session);
  int HostNumber(std::string_view host);  // -1 when there is no room for another

  kit::Table::FieldRef host_, session_error_, valid_, date_;
  long first_ = 1;   // the first row watched
  size_t rows_ = 0;  // the rows from first_ on that have a byte: 0 unknown
  std::vector<std::unique_ptr<uint8_t[]>> chunks_;
  std::string host_text_;  // the hosts by number, HOST's width each (never moves)
  size_t hosts_ = 0;
  // The hosts' numbers by their text (at most 16 bytes, as two zero-padded words).
  struct HostSlot {
    uint64_t word[2];
    int number = -1;  // -1: free
  };
  std::vector<HostSlot> host_slots_;
  int32_t min_day_ = 0, max_day_ = 0;  // of the known rows, once any_day_
  bool any_day_ = false;
  uint64_t last_date_ = 0;  // the last DATE text read and its day
  int32_t last_day_ = 0;
  bool date_known_ = false;
};

}  // namespace veskor
