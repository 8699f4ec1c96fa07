// Plans the painting of one row: which of its cells the terminal must be sent, as glyphs or as
// erases, to show the row as the model has it. Pure: cells in, steps out.
#pragma once

#include <optional>
#include <vector>

#include "terminal/screen_cells.h"

namespace fnissare {

// One step of painting a row, in the screen's columns.
struct RowStep {
  enum class Kind {
    kGlyphs,      // `count` cells from `col`, each its glyph
    kEraseRun,    // `count` blanks from `col`, one erase
    kEraseToEnd,  // blanks from `col` to the terminal's edge, one erase
  };
  Kind kind;
  int col;
  int count = 0;
  friend bool operator==(const RowStep&, const RowStep&) = default;
};
using RowPlan = std::vector<RowStep>;

// What the terminal offers a row's painting.
struct RowTerminal {
  int cols = kCols;       // the screen's columns shown, at most kCols
  int term_cols = kCols;  // the terminal's width
  bool can_erase = true;  // an erase leaves the screen's background (back colour erase)
  bool has_el = true;     // erase to the end of the row
  bool has_ech = true;    // erase a number of cells
};

// The row as the terminal shows it: none when unknown.
using KnownRow = std::optional<CellRow>;

// Where the row's blank tail in its last cell's background starts; `cols` + 1 when none.
int BlankTailStart(const CellRow& row, int cols);
// The last column whose cell the terminal does not show as the row has it.
std::optional<int> LastToPaint(const CellRow& row, const KnownRow& shown, int cols);
// The last column of the blanks from `col` on in its background that all need painting.
int BlankRunEnd(const CellRow& row, const KnownRow& shown, int col, int cols);
// The steps that make the terminal's row look as the model's.
RowPlan PlanRow(const CellRow& row, const KnownRow& shown, const RowTerminal& terminal);
// The same into `plan`, which keeps its room from row to row.
void PlanRow(const CellRow& row, const KnownRow& shown, const RowTerminal& terminal, RowPlan& plan);

}  // namespace fnissare
