// The kit error window: a framed window over the middle of the screen showing a
// kit failure (its number, a one-line explanation and the detail line). It waits
// for one key, then puts the screen back as it was; the run goes on.
#pragma once

#include <string>

#include "platform/console.h"
#include "worktables/table_kit.h"

namespace veskor::kit {

// The one-line explanation of a failure: the kit's own text for its errors, the
// system's text (strerror) for a system error.
std::string KitErrorText(KitFailure failure);

class KitErrorWindow : public KitErrors {
 public:
  explicit KitErrorWindow(platform::Console& console) : console_(console) {}
  void KitError(KitFailure failure, const std::string& detail) override;

 private:
  platform::Console& console_;
};

}  // namespace veskor::kit
