// The 80 by 25 text screen as plain data: cells of one code page 437 byte and one
// attribute, a current window, a cursor and a current attribute. It behaves like
// a DOS text-mode screen: coordinates are 1-based, cursor moves are relative to
// the window, and writing into a window's last column wraps (and scrolls) at once.
// The terminal console draws it; tests inspect it without a terminal.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "platform/console.h"

namespace veskor::platform {

struct ScreenCell {
  unsigned char byte = ' ';
  unsigned char attr = 0x07;
  bool operator==(const ScreenCell&) const = default;
};

struct ScreenWindow {
  int left = 1, top = 1, right = kScreenColumns, bottom = kScreenRows;  // screen coordinates
  bool operator==(const ScreenWindow&) const = default;
};

class ScreenModel {
 public:
  ScreenModel();

  // Puts each byte of text (every byte, control bytes included, is one cell) at the
  // cursor in the current attribute and moves the cursor on.
  void Write(std::string_view text);
  void NewLine();
  void WriteLine(std::string_view text) {
    Write(text);
    NewLine();
  }
  // Fills the window with blanks in the current attribute; cursor to its top left.
  void ClearScreen();
  // Makes the rectangle (screen coordinates, inclusive) the window and puts the
  // cursor at its top left. A rectangle that is empty or leaves the screen is ignored.
  void SetWindow(int left, int top, int right, int bottom);
  // Moves the cursor inside the window (1-based); a place outside it is ignored.
  void GotoXY(int column, int row);
  // Inserts a blank line (current attribute) at the cursor row of the window; the
  // lines below move down and the window's last line is lost. The cursor stays.
  void InsertLine();
  int TextAttr() const { return attr_; }
  void SetTextAttr(int attr) { attr_ = static_cast<unsigned char>(attr & 0xFF); }
  // Saves cells, window, cursor and attribute; RestoreScreen brings back the most
  // recent save (saves nest). RestoreScreen without a save does nothing.
  void SaveScreen();
  void RestoreScreen();

  // A cell by screen coordinates (1-based); out-of-range places give a blank cell.
  ScreenCell At(int column, int row) const;
  // The bytes of one screen row (all 80 cells).
  std::string RowBytes(int row) const;
  const ScreenWindow& Window() const { return window_; }
  // Cursor in screen coordinates (1-based).
  int CursorColumn() const { return cursor_column_; }
  int CursorRow() const { return cursor_row_; }
  // Cursor relative to the window (1-based), as a DOS program sees it.
  int WhereX() const { return cursor_column_ - window_.left + 1; }
  int WhereY() const { return cursor_row_ - window_.top + 1; }

 private:
  struct State {
    std::array<ScreenCell, kScreenColumns * kScreenRows> cells;
    ScreenWindow window;
    int cursor_column;
    int cursor_row;
    unsigned char attr;
  };
  ScreenCell& Cell(int column, int row) { return cells_[(row - 1) * kScreenColumns + (column - 1)]; }
  void LineFeed();
  void ScrollUp();
  void BlankRow(int row);
  // Copies the window's part of one row to another row.
  void CopyRow(int from, int to);

  std::array<ScreenCell, kScreenColumns * kScreenRows> cells_;
  ScreenWindow window_;
  int cursor_column_ = 1;
  int cursor_row_ = 1;
  unsigned char attr_ = 0x07;
  std::vector<State> saved_;
};

}  // namespace veskor::platform
