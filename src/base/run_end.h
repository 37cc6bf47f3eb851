// How a run ends early. Every early end (an abort, a bad date, a file that is not
// what it should be, an unhandled I/O failure) throws RunEnd through one of the
// functions below; it carries the exit code and the lines that explain the end to
// the top of the run, which shows them once everything open on the way out has
// been closed by its destructor.
#pragma once

#include <string>
#include <vector>

namespace veskor {

// The exit code of a run that ended early because of its input, its options or the
// files it found: an abort, a bad date, a file that is not what it should be.
constexpr int kExitEarlyEnd = 1;

struct RunEnd {
  int exit_code = 0;
  std::vector<std::string> lines;  // console lines, in order; may be empty
};

// Ends the run with `exit_code` and the lines that explain why.
[[noreturn]] void EndRun(int exit_code, std::vector<std::string> lines);

// Ends the run with the general I/O failure report: one line naming the
// system's error number and text; that number becomes the exit code (EIO when
// the system gave none).
[[noreturn]] void IoFailure(int error_number, const std::string& what);

// The text of the general I/O failure report.
std::string IoFailureText(int error_number, const std::string& what);

// The two orderly aborts of the readers: "ERROR: file " + name + " not found ...
// aborting." (and the lines of `more` after it) and "ERROR: file " + name + " is
// invalid ... aborting.".
[[noreturn]] void AbortNotFound(const std::string& name, std::vector<std::string> more = {});
[[noreturn]] void AbortInvalid(const std::string& name);

}  // namespace veskor
