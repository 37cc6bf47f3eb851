// The rows SESSION stores, as the watcher of the table sees them.
#include "worktables/session_rows.h"

#include <algorithm>
#include <cstring>

#include "base/day_numbers.h"

namespace veskor {

// Turns rows into one-byte codes at the moment they are stored. Watch clears the state and
// registers a callback. Stored then picks the row's place, Code computes its byte and widens the
// day range, and HostNumber numbers the hosts in order of first appearance. If Watch returns
// early, no callback is set and rows_ stays 0, so no row is known.
void SessionRows::Watch(kit::Table& session) {
  chunks_.clear();
  rows_ = 0;
  hosts_ = 0;
  host_text_.clear();
  host_slots_.assign(kHostSlots, HostSlot{});
  any_day_ = date_known_ = false;
  first_ = session.RecordCount() + 1;
  host_ = session.Field("HOST");
  session_error_ = session.Field("SESS_ERR");
  valid_ = session.Field("VALID");
  date_ = session.Field("DATE");
  session.WatchStores(nullptr);
  if (!session.IsOpen() || host_.number < 0 || session_error_.number < 0 || valid_.number < 0 || date_.number < 0 ||
      host_.width > 16)
    return;
  // Room for all hosts at once: a later append must not move the text that Known's views point
  // into.
  host_text_.reserve(kMaxHosts * static_cast<size_t>(host_.width));
  session.WatchStores([this, &session](long row) { Stored(session, row); });
}

void SessionRows::Stored(kit::Table& session, long row) {
  if (row < first_) return;
  const size_t at = static_cast<size_t>(row - first_);
  // Bytes are filled without gaps; a row past the next free place is ignored, while one already
  // held gets its byte replaced.
  if (at > rows_ || (at == rows_ && at >= kMaxRows)) return;
  const uint8_t code = Code(session);
  if (at == rows_) {
    if ((at >> kChunkBits) == chunks_.size()) chunks_.push_back(std::make_unique<uint8_t[]>(kChunk));
    rows_++;
  }
  chunks_[at >> kChunkBits][at & (kChunk - 1)] = code;
}

uint8_t SessionRows::Code(kit::Table& session) {
  // A table bound anew (a field widened) is watched no more: its rows are read.
  if (session.FieldBytes(host_) == nullptr) return 0;
  if (session.FieldView(valid_) == "*") return 0;
  const int host = HostNumber(session.FieldView(host_));
  if (host < 0) return 0;
  const std::string_view date = session.FieldView(date_);
  uint64_t text = 0;
  std::memcpy(&text, date.data(), std::min(date.size(), sizeof text));
  // Rows in sequence often share a DATE, so the same eight bytes reuse the converted day.
  if (!date_known_ || text != last_date_ || date.size() != sizeof text) {
    last_date_ = text;
    last_day_ = DateTextToDay(date);
    date_known_ = date.size() == sizeof text;
  }
  // The range only widens: a row stored again with another DATE leaves its old day in it, so
  // DaysWithin can err only towards false.
  if (!any_day_) {
    min_day_ = max_day_ = last_day_;
    any_day_ = true;
  } else {
    min_day_ = std::min(min_day_, last_day_);
    max_day_ = std::max(max_day_, last_day_);
  }
  // Host 3 with the mark gives 3 * 2 + 1 + 1 = 8; Known takes 1 off, and 7 splits into host 3 and
  // mark 1.
  return static_cast<uint8_t>(host * 2 + (session.FieldView(session_error_) == "!") + 1);
}

int SessionRows::HostNumber(std::string_view host) {
  uint64_t word[2] = {0, 0};
  std::memcpy(word, host.data(), host.size());  // at most 16 bytes (Watch)
  uint64_t h = (word[0] ^ (word[1] * 0xC2B2AE3D27D4EB4Fu)) * 0x9E3779B97F4A7C15u;
  // The top 9 bits give 0 to 511, a slot; probing ends because at most 127 of the 512 slots fill.
  for (size_t at = static_cast<size_t>(h >> 55);; at = (at + 1) % kHostSlots) {
    HostSlot& slot = host_slots_[at];
    if (slot.number >= 0) {
      if (slot.word[0] == word[0] && slot.word[1] == word[1]) return slot.number;
      continue;
    }
    // Hosts already numbered are still found above when the numbers run out.
    if (hosts_ >= kMaxHosts) return -1;
    slot.word[0] = word[0];
    slot.word[1] = word[1];
    slot.number = static_cast<int>(hosts_++);
    host_text_.append(host);
    return slot.number;
  }
}

}  // namespace veskor
