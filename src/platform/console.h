// The text console the program draws on: an 80 by 25 screen with windows, a cursor,
// PC text colours, the bell and a wait for one key. Texts are code page 437 bytes;
// the console alone converts them for the terminal. Control bytes inside a text
// (anything below 20h, and 7Fh) are shown as their code page 437 glyphs and never
// reach the terminal as control sequences: line ends and the bell are separate calls.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace veskor::platform {

constexpr int kScreenColumns = 80;
constexpr int kScreenRows = 25;

// PC text colours by number (foreground 0 to 15, background 0 to 7).
enum Colour {
  kBlack = 0,
  kBlue = 1,
  kGreen = 2,
  kCyan = 3,
  kRed = 4,
  kMagenta = 5,
  kBrown = 6,
  kLightGray = 7,
  kDarkGray = 8,
  kLightBlue = 9,
  kLightGreen = 10,
  kLightCyan = 11,
  kLightRed = 12,
  kLightMagenta = 13,
  kYellow = 14,
  kWhite = 15
};

// A text attribute: foreground in the low four bits, background in the next three.
inline int MakeAttr(int foreground, int background) { return (foreground & 0x0F) | ((background & 0x07) << 4); }

class Console {
 public:
  virtual ~Console() = default;

  // Writes text at the cursor, without a line end.
  virtual void Write(std::string_view text) = 0;
  // Ends the line: the cursor goes to the start of the next line of the window,
  // which scrolls up when the cursor was on its last line.
  virtual void NewLine() = 0;
  void WriteLine(std::string_view text) {
    Write(text);
    NewLine();
  }

  // Clears the current window and puts the cursor at its top left.
  virtual void ClearScreen() = 0;
  // Makes the rectangle (1-based screen columns and rows, inclusive) the window;
  // the cursor goes to its top left.
  virtual void SetWindow(int left, int top, int right, int bottom) = 0;
  // Moves the cursor to a 1-based column and row inside the window.
  virtual void GotoXY(int column, int row) = 0;
  // Inserts an empty line at the cursor row of the window; the lines below move
  // down and the window's last line is lost.
  virtual void InsertLine() = 0;

  virtual int TextAttr() const = 0;
  virtual void SetTextAttr(int attr) = 0;
  void SetTextColours(int foreground, int background) { SetTextAttr(MakeAttr(foreground, background)); }

  virtual void Bell() = 0;
  // Waits for one key and discards it; returns at once when standard input is not
  // a terminal, so that a run in a script never hangs.
  virtual void WaitKey() = 0;
  // Makes everything written so far visible.
  virtual void Flush() {}

  // Remembers the whole screen, cursor, window and colours; RestoreScreen puts them
  // back (for a window drawn over the screen that then disappears).
  virtual void SaveScreen() {}
  virtual void RestoreScreen() {}

  // A problem met on the way that the console reports (a line of an input file that
  // is no record, a date that cannot be read, a page the printer did not take): its
  // lines, bell and wait go to the console this returns. `kind` says in a few words
  // what kind of problem it is, the same text for every problem of the kind. A
  // console shows the problem as it shows any text and returns itself; the console of
  // a quiet run counts it by its kind instead (QuietConsole).
  virtual Console& Problem(std::string_view kind) {
    static_cast<void>(kind);
    return *this;
  }

  // Plain mode's output is bytes that follow from the calls alone, given whether a
  // line is open when they start (see OpenPlainConsole): a console that writes them
  // so, and shows its problems itself, says so here. PutPlainBytes then writes such
  // bytes made ahead (AppendPlainText and the rules of plain mode, by a ConsoleSpool)
  // as they are, a line left open after them or not.
  virtual bool WritesPlainBytes() const { return false; }
  virtual void PutPlainBytes(std::string_view bytes, bool line_open) {
    static_cast<void>(bytes);
    static_cast<void>(line_open);
  }
};

// Appends to `out` what plain mode writes for `text`: printable ASCII as it is, every
// other byte as its code page 437 glyph in UTF-8.
void AppendPlainText(std::string_view text, std::string& out);

// The console for this process: terminal mode (ncurses) when standard output is a
// terminal of at least 80 by 25 and TERM is set and not "dumb", plain mode otherwise.
// A terminal that is smaller gets plain mode with a first line that says so.
std::unique_ptr<Console> OpenProcessConsole();

// Plain mode: every text in order, line ends as "\n", screen operations emit
// nothing, the bell is the BEL byte. Writes to the given file descriptor.
std::unique_ptr<Console> OpenPlainConsole(int fd);

// The UTF-8 form of one code page 437 byte as the console shows it (control bytes
// as their glyphs, 00h as a blank).
std::string_view Cp437ToUtf8(unsigned char byte);

// True when standard input is a terminal (key waits then really wait).
bool StdinIsTerminal();

}  // namespace veskor::platform
