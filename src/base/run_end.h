// How a run ends early: aborts, bad dates and unhandled I/O failures throw RunEnd,
// which carries only the exit code and the last console line to main. Everything
// open on the way out is closed by destructors while the exception travels.
#pragma once

#include <string>

namespace veskor {

struct RunEnd {
  int exit_code = 0;
  std::string message;  // written to the console by main when not empty
};

// Ends the run with the general I/O failure report: one line naming the
// system's error number and text; that number becomes the exit code.
[[noreturn]] void IoFailure(int error_number, const std::string& what);

// The text of the general I/O failure report (for tests and for main).
std::string IoFailureText(int error_number, const std::string& what);

}  // namespace veskor
