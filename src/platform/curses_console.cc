// Terminal mode: all operations go to a ScreenModel, and the model is drawn with
// ncurses (wide characters, UTF-8) into the top left 80 by 25 cells of the
// terminal. Drawing is lazy: before a key wait, at Flush, at the end and at most
// every 30 ms while text is written, so long progress output stays cheap.
#ifndef _XOPEN_SOURCE_EXTENDED
#define _XOPEN_SOURCE_EXTENDED 1
#endif
#include "platform/curses_console.h"

#include <langinfo.h>
#include <unistd.h>

#include <chrono>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <string>

#include <ncursesw/curses.h>

#include "platform/interrupts.h"
#include "platform/screen_model.h"

namespace veskor::platform {

namespace {

// PC colour numbers 0 to 7 in curses terms.
constexpr short kCursesColour[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                                    COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

// Makes the character type locale UTF-8, which the wide-character curses output
// needs; only LC_CTYPE changes, so number formatting stays as it was.
void UseUtf8Characters() {
  if (std::setlocale(LC_CTYPE, "") != nullptr && std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0) return;
  if (std::setlocale(LC_CTYPE, "C.UTF-8") == nullptr) std::setlocale(LC_CTYPE, "C");
}

// Decodes one UTF-8 glyph of the code page table into a wide character.
wchar_t GlyphOf(unsigned char byte) {
  std::string_view utf8 = Cp437ToUtf8(byte);
  auto b = [&](size_t i) { return static_cast<unsigned char>(utf8[i]); };
  if (utf8.size() == 1) return static_cast<wchar_t>(b(0));
  if (utf8.size() == 2) return static_cast<wchar_t>(((b(0) & 0x1F) << 6) | (b(1) & 0x3F));
  return static_cast<wchar_t>(((b(0) & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F));
}

class CursesConsole : public Console {
 public:
  CursesConsole(SCREEN* screen, bool colours) : screen_(screen), colours_(colours) {
    for (int i = 0; i < 256; ++i) glyphs_[i] = GlyphOf(static_cast<unsigned char>(i));
    last_draw_ = std::chrono::steady_clock::now();
  }

  ~CursesConsole() override {
    Draw();
    const char* rmcup = tigetstr("rmcup");
    bool alternate_screen = rmcup != nullptr && rmcup != reinterpret_cast<const char*>(-1) && *rmcup != '\0';
    endwin();
    delscreen(screen_);
    // A terminal with an alternate screen loses the last screen at endwin: print its text.
    if (alternate_screen) PrintLastScreen();
  }

  void Write(std::string_view text) override {
    model_.Write(text);
    DrawWhenDue();
  }
  void NewLine() override {
    model_.NewLine();
    DrawWhenDue();
  }
  void ClearScreen() override {
    model_.ClearScreen();
    DrawWhenDue();
  }
  void SetWindow(int left, int top, int right, int bottom) override { model_.SetWindow(left, top, right, bottom); }
  void GotoXY(int column, int row) override { model_.GotoXY(column, row); }
  void InsertLine() override {
    model_.InsertLine();
    DrawWhenDue();
  }
  int TextAttr() const override { return model_.TextAttr(); }
  void SetTextAttr(int attr) override { model_.SetTextAttr(attr); }
  void Bell() override {
    DrawWhenDue();
    beep();
  }
  void WaitKey() override {
    Draw();
    if (!StdinIsTerminal()) return;
    int key;
    do {
      key = getch();
      if (key == KEY_RESIZE) Draw();
      // A signal that ends the run interrupts the wait (the terminal is put back
      // as the console goes on the way out).
      if (key == ERR) StopIfInterrupted();
    } while (key == KEY_RESIZE || key == ERR);
  }
  void Flush() override { Draw(); }
  void SaveScreen() override { model_.SaveScreen(); }
  void RestoreScreen() override {
    model_.RestoreScreen();
    DrawWhenDue();
  }

 private:
  void DrawWhenDue() {
    auto now = std::chrono::steady_clock::now();
    if (now - last_draw_ >= std::chrono::milliseconds(30)) Draw();
  }

  attr_t CellAttributes(unsigned char attr, short* pair) const {
    int foreground = attr & 0x0F;
    int background = (attr >> 4) & 0x07;
    attr_t a = (foreground & 0x08) ? A_BOLD : A_NORMAL;
    if (colours_) {
      // Light gray on black is pair 0, the curses default.
      *pair = static_cast<short>(((foreground & 0x07) ^ 0x07) + background * 8);
    } else {
      *pair = 0;
      // Black text on a coloured background (the frames) stays apart as reverse video.
      if ((foreground & 0x07) == 0 && background != 0) a |= A_REVERSE;
    }
    return a;
  }

  void Draw() {
    int rows = LINES < kScreenRows ? LINES : kScreenRows;
    int columns = COLS < kScreenColumns ? COLS : kScreenColumns;
    for (int row = 1; row <= rows; ++row) {
      for (int column = 1; column <= columns; ++column) {
        ScreenCell cell = model_.At(column, row);
        short pair = 0;
        attr_t a = CellAttributes(cell.attr, &pair);
        wchar_t text[2] = {glyphs_[cell.byte], L'\0'};
        cchar_t c;
        setcchar(&c, text, a, pair, nullptr);
        mvadd_wch(row - 1, column - 1, &c);
      }
    }
    int cursor_row = model_.CursorRow() - 1;
    int cursor_column = model_.CursorColumn() - 1;
    if (cursor_row < LINES && cursor_column < COLS) move(cursor_row, cursor_column);
    refresh();
    last_draw_ = std::chrono::steady_clock::now();
  }

  void PrintLastScreen() const {
    std::string text;
    std::string lines;
    for (int row = 1; row <= kScreenRows; ++row) {
      std::string bytes = model_.RowBytes(row);
      size_t end = bytes.find_last_not_of(' ');
      bytes.resize(end == std::string::npos ? 0 : end + 1);
      std::string line;
      for (unsigned char byte : bytes) line.append(Cp437ToUtf8(byte));
      lines += line;
      lines += '\n';
      if (!line.empty()) {
        text += lines;
        lines.clear();
      }
    }
    fflush(stdout);
    size_t done = 0;
    while (done < text.size()) {
      ssize_t n = ::write(STDOUT_FILENO, text.data() + done, text.size() - done);
      if (n <= 0) break;  // the run is ending: nothing more to report to
      done += static_cast<size_t>(n);
    }
  }

  SCREEN* screen_;
  bool colours_;
  ScreenModel model_;
  wchar_t glyphs_[256];
  std::chrono::steady_clock::time_point last_draw_;
};

}  // namespace

std::unique_ptr<Console> OpenCursesConsole() {
  UseUtf8Characters();
  SCREEN* screen = newterm(nullptr, stdout, stdin);
  if (screen == nullptr) return nullptr;
  set_term(screen);
  cbreak();
  noecho();
  nonl();
  keypad(stdscr, TRUE);
  // NO_COLOR turns the colours off when it holds something; set empty, it does not.
  const char* no_colour = std::getenv("NO_COLOR");
  bool colours = (no_colour == nullptr || *no_colour == '\0') && has_colors();
  if (colours) {
    start_color();
    if (COLORS >= 8 && COLOR_PAIRS >= 64) {
      for (int background = 0; background < 8; ++background)
        for (int foreground = 0; foreground < 8; ++foreground) {
          short pair = static_cast<short>((foreground ^ 0x07) + background * 8);
          if (pair != 0) init_pair(pair, kCursesColour[foreground], kCursesColour[background]);
        }
    } else {
      colours = false;
    }
  }
  return std::make_unique<CursesConsole>(screen, colours);
}

}  // namespace veskor::platform
