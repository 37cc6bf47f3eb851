// A small program that drives the process console the way the phases do, for the
// terminal tests: each mode draws one known picture or does one known wait, and
// prints markers the tests look for in the pane.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/run_end.h"
#include "platform/console.h"
#include "platform/interrupts.h"

using veskor::platform::Console;

namespace {

// The progress screen layout: rules of 0xC4 with titles ending in 0xC3, a work
// window in yellow on blue.
void Frame(Console& con) {
  const std::string rule(79, '\xC4');
  con.SetTextColours(0, 3);
  con.ClearScreen();
  con.GotoXY(1, 1);
  con.Write(rule);
  con.GotoXY(25, 1);
  con.Write("Parsing Progress TEST.L00\xC3");
  con.GotoXY(1, 17);
  con.Write(rule);
  con.GotoXY(30, 17);
  con.Write("LOG File Entries\xC3");
  con.GotoXY(1, 25);
  con.Write(rule);
  con.SetWindow(1, 2, 80, 16);
  con.SetTextColours(14, 1);
  con.ClearScreen();
  for (int i = 1; i <= 20; ++i) {
    con.GotoXY(1, 1);
    con.InsertLine();
    con.WriteLine("entry " + std::to_string(i));
  }
  con.SetWindow(1, 1, 80, 25);
}

void Run(Console& con, const std::string& mode, int count) {
  if (mode == "frame") {
    Frame(con);
    con.GotoXY(1, 24);
    con.Write("FRAME DONE");
  } else if (mode == "wait") {
    con.WriteLine("WAITING FOR KEY");
    con.WaitKey();
    con.WriteLine("GOT KEY");
    con.Flush();
  } else if (mode == "escape") {
    con.WriteLine("KEEP THIS LINE");
    con.WriteLine(
        "A\x1b[2JB\x07"
        "C\x08"
        "D\rE\x1b]0;TITLE\x07"
        "F\x7f");
    con.Write("ESCAPE DONE");
  } else if (mode == "colour") {
    con.SetTextColours(14, 1);
    con.WriteLine("YELLOW ON BLUE");
    con.SetTextColours(7, 0);
    con.Write("COLOUR DONE");
  } else if (mode == "progress") {
    // Many short lines scrolling in a window, as a long log phase does.
    con.SetWindow(25, 5, 80, 23);
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < count; ++i) con.WriteLine("line " + std::to_string(i));
    con.Flush();
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::fprintf(stderr, "%d lines in %.3f s\n", count, seconds);
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::string mode = argc > 1 ? argv[1] : "frame";
  int count = argc > 2 ? std::atoi(argv[2]) : 100000;
  bool hold = argc > 3 && std::string(argv[3]) == "hold";
  veskor::platform::CatchInterrupts();
  try {
    auto con = veskor::platform::OpenProcessConsole();
    Run(*con, mode, count);
    if (hold) con->WaitKey();
  } catch (const veskor::RunEnd& end) {
    for (const std::string& line : end.lines) std::fprintf(stderr, "%s\n", line.c_str());
    return end.exit_code;
  }
  return 0;
}
