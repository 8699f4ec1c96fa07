// The cells of the 25x80 colour text screen, as the terminal side shows them, and the channel
// by which the screen model tells what changed.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <type_traits>

#include "text/cp437.h"

namespace fnissare {

inline constexpr int kRows = 25;
inline constexpr int kCols = 80;
inline constexpr int kWindowRows = 24;  // rows 1-24 scroll; row 25 lies outside
inline constexpr int kWrapPending = kCols + 1;

// A PC text attribute: blink << 7 | background << 4 | foreground.
using Attribute = uint8_t;
constexpr Attribute MakeAttribute(int fg, int bg) {
  return static_cast<Attribute>(((fg >= 16) ? 0x80 : 0) | ((bg % 8) << 4) | (fg % 16));
}
constexpr int Foreground(Attribute a) { return a & 0x0F; }
constexpr int Background(Attribute a) { return (a >> 4) & 0x07; }
constexpr bool Blinks(Attribute a) { return (a & 0x80) != 0; }

struct Cell {
  uint8_t ch = ' ';
  Attribute attr = MakeAttribute(7, 0);
  friend bool operator==(const Cell&, const Cell&) = default;
};
// Rows of cells compare and copy as bytes.
static_assert(sizeof(Cell) == 2 && std::is_trivially_copyable_v<Cell>);

// Whether the cell is blank, so that only its background shows.
constexpr bool IsBlank(const Cell& cell) { return LooksBlank(cell.ch); }
constexpr bool SameBackground(const Cell& a, const Cell& b) {
  return Background(a.attr) == Background(b.attr);
}
// Whether two cells look the same.
constexpr bool SameLook(const Cell& a, const Cell& b) {
  return a == b || (IsBlank(a) && IsBlank(b) && SameBackground(a, b));
}

using CellRow = std::array<Cell, kCols>;
using CellGrid = std::array<CellRow, kRows>;

// What a display shows: the cells and the print position, column 81 while a wrap is pending.
// Each row carries a stamp: two rows with the same stamp other than 0 hold the same cells, in
// this image or any other, so a display that showed a row of that stamp need not compare it
// again. A row written loses its stamp (0, not known) until the image is stamped again.
class ScreenImage {
 public:
  const Cell& At(int r, int c) const { return cells_[r - 1][c - 1]; }
  const CellRow& Row(int r) const { return cells_[r - 1]; }
  uint64_t Stamp(int r) const { return stamps_[r - 1]; }

  // Row `r`, to be written.
  CellRow& RowToWrite(int r) {
    stamps_[r - 1] = 0;
    return cells_[r - 1];
  }
  // Rows 2 to `bottom` move up one row with their stamps; row `bottom` is left to be written.
  void MoveRowsUp(int bottom);
  // Gives every row written since it was last stamped a stamp no row has had. Its own rows'
  // stamps are no part of what the image shows, so a const image is stamped too.
  void StampWrittenRows() const;

  int row = 1;
  int col = 1;

 private:
  CellGrid cells_;
  mutable std::array<uint64_t, kRows> stamps_{};
};

// Hears every change of the screen model as it happens.
class ScreenObserver {
 public:
  virtual ~ScreenObserver() = default;
  virtual void OnCleared() {}
  // Rows 1 to `bottom` moved up one row, a blank row coming in at `bottom`.
  virtual void OnScrolled(int /*bottom*/) {}
  virtual void OnBell() {}
  // Bytes printed into cells as glyphs, a row's worth or less. Where no observer reads cells,
  // one call may carry all the bytes printed before the next change they hear of.
  virtual void OnPrinted(std::string_view /*bytes*/) {}
  // The same for printed text, whose bytes hold none below 32 and no 127: a stream takes them
  // as they are.
  virtual void OnPrintedText(std::string_view bytes) { OnPrinted(bytes); }
  // A control byte the screen acted on: tab, home, form feed, a cursor move.
  virtual void OnControl(uint8_t /*byte*/) {}
  // A line advance that did not come from wrapping.
  virtual void OnLineBreak() {}
  // A line entry ended with `line`, which its echo already shows in the cells.
  virtual void OnEntered(std::string_view /*line*/) {}
  // Whether the observer ever looks at the cells. A model whose every observer says no keeps
  // none.
  virtual bool ReadsCells() const { return true; }
};

}  // namespace fnissare
