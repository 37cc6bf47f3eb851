// The kit error window: a framed window over the middle of the screen showing a
// kit failure (its number, a one-line explanation and the detail line). It waits
// for one key, then puts the screen back as it was; the run goes on.
#pragma once

#include <string>

#include "platform/console.h"
#include "worktables/table_kit.h"

namespace veskor::kit {

// The one-line explanation of a kit error number; for a number the kit does not
// know itself, the system's text of that error number.
std::string KitErrorText(int number);

class KitErrorWindow : public KitErrors {
 public:
  explicit KitErrorWindow(platform::Console& console) : console_(console) {}
  void KitError(int number, const std::string& detail) override;

 private:
  platform::Console& console_;
};

}  // namespace veskor::kit
