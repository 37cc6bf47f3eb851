// The kit error window, drawn with whole lines inside a console window one row and
// one column larger than the frame, so that neither the last line end nor the last
// column scrolls or wraps it, and plain mode prints it as readable lines.
#include "worktables/kit_error_window.h"

#include <cstring>

#include "base/run_end.h"
#include "platform/interrupts.h"

namespace veskor::kit {

namespace {

constexpr int kWidth = 52;  // frame width, borders included
constexpr int kLeft = (platform::kScreenColumns - kWidth) / 2 + 1;
constexpr int kTop = 9;

// One framed row: `text` cut or blank-filled between the side borders.
std::string Row(const std::string& text) {
  std::string inner = " " + text;
  inner.resize(kWidth - 2, ' ');
  return "\xBA" + inner + "\xBA";
}

}  // namespace

std::string KitErrorText(KitFailure failure) {
  if (failure.is_system()) return std::strerror(failure.number());
  switch (failure.code()) {
    case KitCode::IndexFileNotFound:
      return "File not found";
    case KitCode::RecordOrPageOutOfRange:
      return "Record or index page out of range";
    case KitCode::NotATable:
      return "Not a dBASE III table";
    case KitCode::KeyDoesNotConvert:
      return "Key value does not convert";
    case KitCode::KeyFieldNotFound:
      return "Key field not found in table";
    case KitCode::FieldNotFound:
      return "Field not found";
    case KitCode::PutFieldNotFound:
      return "Field not found - nothing stored";
    case KitCode::DatePutFieldNotFound:
      return "Date field not found - nothing stored";
  }
  return "Table error";  // a number that is no KitCode
}

std::string KitFailureLine(KitFailure failure, const std::string& detail) {
  if (failure.is_system()) return IoFailureText(failure.number(), detail);
  return "ERROR: table error " + std::to_string(failure.number()) + " (" + KitErrorText(failure) + ") on " + detail +
         ": the run changed nothing ... aborting.";
}

namespace {
thread_local KitErrors* thread_errors = nullptr;
}  // namespace

KitErrorWindow::KitErrorWindow(platform::Console& console) : console_(console), note_(platform::NoteFailure) {}

KitErrorWindow::OnThisThread::OnThisThread(KitErrors& errors) : outer_(thread_errors) { thread_errors = &errors; }

KitErrorWindow::OnThisThread::~OnThisThread() { thread_errors = outer_; }

void KitErrorWindow::KitError(KitFailure failure, const std::string& detail) {
  if (thread_errors != nullptr && thread_errors != this) return thread_errors->KitError(failure, detail);
  if (silent_) return;
  note_(failure.is_system() ? failure.number() : kExitEarlyEnd, KitFailureLine(failure, detail));
  // The run ends at its next step; the failures met on the way there add no window.
  silent_ = true;
  std::string printable;
  for (char c : detail) printable += (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) ? '?' : c;
  const std::string lines[] = {
      "\xC9" + std::string(kWidth - 2, '\xCD') + "\xBB",
      Row("Table error " + std::to_string(failure.number())),
      Row(KitErrorText(failure)),
      Row(printable),
      Row(""),
      Row("Press any key to continue"),
      "\xC8" + std::string(kWidth - 2, '\xCD') + "\xBC",
  };
  const int rows = static_cast<int>(std::size(lines));
  console_.SaveScreen();
  console_.SetWindow(kLeft, kTop, kLeft + kWidth, kTop + rows);
  console_.SetTextColours(platform::kWhite, platform::kRed);
  for (const std::string& line : lines) console_.WriteLine(line);
  console_.Flush();
  console_.WaitKey();
  console_.RestoreScreen();
  console_.Flush();
}

}  // namespace veskor::kit
