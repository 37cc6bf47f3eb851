// The text screen model: every operation works on the cell array directly; the
// window only bounds where writes, scrolls, clears and line inserts reach.
#include "platform/screen_model.h"

#include <algorithm>

namespace veskor::platform {

ScreenModel::ScreenModel() { cells_.fill(ScreenCell{}); }

void ScreenModel::Write(std::string_view text) {
  for (char c : text) {
    Cell(cursor_column_, cursor_row_) = ScreenCell{static_cast<unsigned char>(c), attr_};
    // The wrap comes with the byte that fills the last column: 80 bytes from column 1 of a
    // full-width window leave the cursor at column 1 again, one row down or after a scroll.
    if (cursor_column_ >= window_.right) {
      cursor_column_ = window_.left;
      LineFeed();
    } else {
      ++cursor_column_;
    }
  }
}

void ScreenModel::NewLine() {
  cursor_column_ = window_.left;
  LineFeed();
}

void ScreenModel::LineFeed() {
  if (cursor_row_ >= window_.bottom) {
    ScrollUp();
  } else {
    ++cursor_row_;
  }
}

void ScreenModel::BlankRow(int row) {
  // The end is one past the right cell's address: Cell(window_.right + 1, row) would index beyond
  // cells_ when the window reaches column 80 of row 25.
  std::fill(&Cell(window_.left, row), &Cell(window_.right, row) + 1, ScreenCell{' ', attr_});
}

void ScreenModel::CopyRow(int from, int to) {
  std::copy(&Cell(window_.left, from), &Cell(window_.right, from) + 1, &Cell(window_.left, to));
}

void ScreenModel::ScrollUp() {
  // Top down, so each row is read before it is overwritten; a one-row window is only blanked.
  for (int r = window_.top; r < window_.bottom; ++r) CopyRow(r + 1, r);
  BlankRow(window_.bottom);
}

void ScreenModel::ClearScreen() {
  for (int r = window_.top; r <= window_.bottom; ++r) BlankRow(r);
  cursor_column_ = window_.left;
  cursor_row_ = window_.top;
}

void ScreenModel::SetWindow(int left, int top, int right, int bottom) {
  // Cell checks no bounds, so drawing relies on window_ lying inside the screen.
  if (left < 1 || top < 1 || right > kScreenColumns || bottom > kScreenRows || left > right || top > bottom) return;
  window_ = ScreenWindow{left, top, right, bottom};
  cursor_column_ = left;
  cursor_row_ = top;
}

void ScreenModel::GotoXY(int column, int row) {
  // In a window whose left edge is 10, column 3 is screen column 12.
  int x = window_.left + column - 1;
  int y = window_.top + row - 1;
  if (column < 1 || row < 1 || x > window_.right || y > window_.bottom) return;
  cursor_column_ = x;
  cursor_row_ = y;
}

void ScreenModel::InsertLine() {
  // Bottom up, so no row is overwritten before it is copied: with the cursor on row 5 and the
  // bottom at 8, rows 7, 6 and 5 go to 8, 7 and 6.
  for (int r = window_.bottom; r > cursor_row_; --r) CopyRow(r - 1, r);
  BlankRow(cursor_row_);
}

void ScreenModel::SaveScreen() { saved_.push_back(State{cells_, window_, cursor_column_, cursor_row_, attr_}); }

void ScreenModel::RestoreScreen() {
  if (saved_.empty()) return;
  const State& s = saved_.back();
  cells_ = s.cells;
  window_ = s.window;
  cursor_column_ = s.cursor_column;
  cursor_row_ = s.cursor_row;
  attr_ = s.attr;
  // Popped last, since s refers into saved_.
  saved_.pop_back();
}

ScreenCell ScreenModel::At(int column, int row) const {
  if (column < 1 || row < 1 || column > kScreenColumns || row > kScreenRows) return ScreenCell{};
  return cells_[(row - 1) * kScreenColumns + (column - 1)];
}

std::string ScreenModel::RowBytes(int row) const {
  std::string bytes;
  for (int c = 1; c <= kScreenColumns; ++c) bytes += static_cast<char>(At(c, row).byte);
  return bytes;
}

}  // namespace veskor::platform
