// A KitErrors that keeps every failure it receives, for tests of the kit and of
// the parts that use it.
#pragma once

#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "worktables/kit_errors.h"

namespace veskor::kit {

class RecordingKitErrors : public KitErrors {
 public:
  void KitError(KitFailure failure, const std::string& detail) override {
    seen.emplace_back(failure.number(), detail);
    failures.push_back(failure);
  }
  // The numbers of all failures, the kit's and the system's.
  std::vector<int> Numbers() const {
    std::vector<int> numbers;
    for (const auto& s : seen) numbers.push_back(s.first);
    return numbers;
  }
  // The numbers of the kit's own errors, and of the system errors.
  std::vector<int> KitNumbers() const { return NumbersOf(false); }
  std::vector<int> SystemNumbers() const { return NumbersOf(true); }
  void Clear() {
    seen.clear();
    failures.clear();
  }

  std::vector<std::pair<int, std::string>> seen;  // number and detail of each failure
  std::vector<KitFailure> failures;               // the same failures, in the same order

 private:
  std::vector<int> NumbersOf(bool system) const {
    std::vector<int> numbers;
    for (const KitFailure& f : failures) {
      if (f.is_system() == system) numbers.push_back(f.number());
    }
    return numbers;
  }
};

// How a test's failure message shows a KitFailure.
inline void PrintTo(const KitFailure& failure, std::ostream* os) {
  *os << (failure.is_system() ? "system error " : "kit error ") << failure.number();
}

}  // namespace veskor::kit
