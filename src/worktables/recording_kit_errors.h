// A KitErrors that keeps every failure it receives, for tests of the kit and of
// the parts that use it.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "worktables/table_kit.h"

namespace veskor::kit {

class RecordingKitErrors : public KitErrors {
 public:
  void KitError(int number, const std::string& detail) override { seen.emplace_back(number, detail); }
  std::vector<int> Numbers() const {
    std::vector<int> numbers;
    for (const auto& s : seen) numbers.push_back(s.first);
    return numbers;
  }
  void Clear() { seen.clear(); }

  std::vector<std::pair<int, std::string>> seen;
};

}  // namespace veskor::kit
