// A map from page numbers (1 and up) to numbers (1 and up), for the maps of an index
// that hold a few of its many pages (the cached ones, the inner ones): open
// addressing with linear probing, its room grows with the pages it holds, never with
// the file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace veskor::kit {

class PageMap {
 public:
  // The number of `page`; 0 when it has none.
  uint32_t Find(uint32_t page) const {
    if (cells_.empty() || page == 0) return 0;
    for (size_t at = Home(page);; at = (at + 1) & mask_) {
      const Cell& cell = cells_[at];
      if (cell.page == page) return cell.value;
      if (cell.page == 0) return 0;
    }
  }
  // Gives `page` (not 0) the number `value` (not 0).
  void Set(uint32_t page, uint32_t value) {
    if ((size_ + 1) * 2 > cells_.size()) Grow();
    size_t at = Home(page);
    while (cells_[at].page != 0 && cells_[at].page != page) at = (at + 1) & mask_;
    if (cells_[at].page == 0) size_++;
    cells_[at] = Cell{page, value};
  }
  // `page` has no number from now on.
  void Erase(uint32_t page) {
    if (cells_.empty() || page == 0) return;
    size_t hole = Home(page);
    while (cells_[hole].page != page) {
      if (cells_[hole].page == 0) return;
      hole = (hole + 1) & mask_;
    }
    // The pages after the hole that may not lie before their home move back into it,
    // so that every probe still meets its page before an empty cell.
    for (size_t next = (hole + 1) & mask_; cells_[next].page != 0; next = (next + 1) & mask_) {
      const size_t home = Home(cells_[next].page);
      if (((next - home) & mask_) >= ((next - hole) & mask_)) {
        cells_[hole] = cells_[next];
        hole = next;
      }
    }
    cells_[hole] = Cell{};
    size_--;
  }
  // Forgets every page and gives the room back.
  void Clear() {
    cells_ = std::vector<Cell>();
    size_ = 0;
    mask_ = 0;
    shift_ = 32;
  }
  size_t size() const { return size_; }

 private:
  struct Cell {
    uint32_t page = 0;  // 0: empty
    uint32_t value = 0;
  };
  size_t Home(uint32_t page) const { return static_cast<uint32_t>(page * 0x9E3779B1u) >> shift_; }
  void Grow() {
    std::vector<Cell> old = std::move(cells_);
    const size_t room = old.empty() ? 16 : old.size() * 2;
    cells_.assign(room, Cell{});
    mask_ = room - 1;
    shift_ = 32;
    for (size_t r = room; r > 1; r >>= 1) shift_--;
    size_ = 0;
    for (const Cell& cell : old) {
      if (cell.page != 0) Set(cell.page, cell.value);
    }
  }

  std::vector<Cell> cells_;  // a power of 2 of them, at most half in use
  size_t size_ = 0;
  size_t mask_ = 0;
  int shift_ = 32;  // 32 - log2 of the cells
};

}  // namespace veskor::kit
