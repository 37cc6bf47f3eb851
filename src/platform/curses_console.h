// Terminal mode of the console: the screen model drawn with ncurses.
#pragma once

#include <memory>

#include "platform/console.h"

namespace veskor::platform {

// Starts curses on standard output; null when the terminal cannot be used (an
// unknown TERM, for instance), in which case nothing on the terminal has changed.
std::unique_ptr<Console> OpenCursesConsole();

}  // namespace veskor::platform
