// The kit error window: a framed window over the middle of the screen showing a
// kit failure (its number, a one-line explanation and the detail line). It waits
// for one key, then puts the screen back as it was. The run goes on to its next
// step and ends there (see platform::NoteFailure): a run during which a work table
// failed lands nothing, and it ends with the system's error number for a failed file
// operation, 1 for the kit's own errors. Only the first failure of a run shows its
// window.
#pragma once

#include <functional>
#include <string>

#include "platform/console.h"
#include "worktables/table_kit.h"

namespace veskor::kit {

// The one-line explanation of a failure: the kit's own text for its errors, the
// system's text (strerror) for a system error.
std::string KitErrorText(KitFailure failure);

// The line a run that met `failure` ends with.
std::string KitFailureLine(KitFailure failure, const std::string& detail);

class KitErrorWindow : public KitErrors {
 public:
  // How the run learns of the failure it must end with (platform::NoteFailure).
  using NoteFailure = std::function<void(int exit_code, const std::string& line)>;
  explicit KitErrorWindow(platform::Console& console);
  KitErrorWindow(platform::Console& console, NoteFailure note) : console_(console), note_(std::move(note)) {}
  void KitError(KitFailure failure, const std::string& detail) override;
  // From now on failures show no window (a run that is ending closes its tables).
  void Silence() { silent_ = true; }

  // While this lives, the failures a kit error window is given on the calling thread
  // go to `errors` instead: a thread that works ahead of its turn shows its failures on
  // its own console, or keeps them for another thread to report, whatever window its
  // tables were given. They nest: the one made last holds until it goes.
  class OnThisThread {
   public:
    explicit OnThisThread(KitErrors& errors);
    ~OnThisThread();
    OnThisThread(const OnThisThread&) = delete;
    OnThisThread& operator=(const OnThisThread&) = delete;

   private:
    KitErrors* outer_;
  };

 private:
  platform::Console& console_;
  NoteFailure note_;
  bool silent_ = false;
};

}  // namespace veskor::kit
