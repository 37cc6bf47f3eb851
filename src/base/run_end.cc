/*
 * Turns each early end into one thrown RunEnd: the aborts and the I/O failure build their lines,
 * pick an exit code and leave through EndRun, so control never comes back to the caller.
 */
#include "base/run_end.h"

#include <cstring>

namespace veskor {

void EndRun(int exit_code, std::vector<std::string> lines) { throw RunEnd{exit_code, std::move(lines)}; }

std::string IoFailureText(int error_number, const std::string& what) {
  std::string text = "I/O error " + std::to_string(error_number) + ": " + std::strerror(error_number);
  if (!what.empty()) text += " (" + what + ")";
  return text;
}

void IoFailure(int error_number, const std::string& what) {
  if (error_number <= 0) error_number = 5;  // EIO when the system gave no number
  EndRun(error_number, {IoFailureText(error_number, what)});
}

void AbortNotFound(const std::string& name, std::vector<std::string> more) {
  // The abort line goes in front, so the caller's extra lines follow it in their order.
  more.insert(more.begin(), "ERROR: file " + name + " not found ... aborting.");
  EndRun(kExitEarlyEnd, std::move(more));
}

void AbortInvalid(const std::string& name) {
  EndRun(kExitEarlyEnd, {"ERROR: file " + name + " is invalid ... aborting."});
}

}  // namespace veskor
