/*
 * Tallies problems by kind, in first-met order, and hands back a sink for their text; Speak prints
 * the tally on the real console and empties it.
 */
#include "platform/quiet_console.h"

namespace veskor::platform {

Console& QuietConsole::Problem(std::string_view kind) {
  // The bound is tested first, as last_ is 0 while the list is empty.
  if (last_ >= counts_.size() || counts_[last_].kind != kind) {
    last_ = 0;
    while (last_ < counts_.size() && counts_[last_].kind != kind) ++last_;
    if (last_ == counts_.size()) counts_.push_back({std::string(kind), 0});
  }
  ++counts_[last_].count;
  return silent_;
}

void QuietConsole::Speak() {
  hushed_ = false;
  if (counts_.empty()) return;
  console_.WriteLine("Problems met, each kind once with its count:");
  for (const Count& c : counts_) console_.WriteLine("  " + c.kind + ": " + std::to_string(c.count));
  counts_.clear();  // shown once: a later Speak shows only what came after
  last_ = 0;
}

}  // namespace veskor::platform
