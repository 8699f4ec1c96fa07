// The 25x80 colour text screen as a model: cells, print position, colours and the print rules.
// It does no I/O; a renderer or a stream sink shows it.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "runtime/program_end.h"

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

// Hears what was printed, for output that is a byte stream rather than a screen.
class PrintListener {
 public:
  virtual ~PrintListener() = default;
  virtual void OnGlyph(uint8_t byte) = 0;
  // Glyphs printed one after another, wrapping or not, none of them below 32 or 127; the
  // same as OnGlyph for each.
  virtual void OnGlyphs(std::string_view bytes) {
    for (char c : bytes) OnGlyph(static_cast<uint8_t>(c));
  }
  virtual void OnLineBreak() = 0;            // a line advance that did not come from wrapping
  virtual void OnControl(uint8_t byte) = 0;  // bell, home, form feed, cursor moves
};

class TextScreen {
 public:
  using Where = SourceSite;

  TextScreen();

  void SetColors(std::optional<int> fg, std::optional<int> bg, Where where = Where::current());
  void ClearScreen();
  void ToggleKeyLabels() { key_labels_shown_ = !key_labels_shown_; }
  void MoveCursor(int row, int col, Where where = Where::current());
  void PrintText(std::string_view text, bool newline);
  void TabTo(int target);
  void PutText(std::string_view text);
  void PutChar(uint8_t byte);
  void NewLine() { LineAdvance(true); }
  static std::string RepeatChar(int count, int code, Where where = Where::current());
  static std::string CharText(int code, Where where = Where::current());

  // Line entry echoes every byte as its glyph, control bytes too.
  void WriteGlyph(uint8_t byte);
  // WriteGlyph for each byte, a row's worth at a time; none of them below 32 or 127.
  void WriteGlyphs(std::string_view bytes);
  // Places the print position without the checks of MoveCursor (column 81 allowed).
  void SetPosition(int row, int col);

  // The failure report's own path: text at the cursor in the colours already in its cells,
  // a line break on row 25 scrolling all 25 rows.
  void ReportText(std::string_view text);
  void ReportLineBreak();

  const Cell& At(int row, int col) const { return cells_[row - 1][col - 1]; }
  int row() const { return row_; }
  int col() const { return col_; }
  int foreground() const { return fg_; }
  int background() const { return bg_; }
  Attribute attribute() const { return attr_; }
  bool key_labels_shown() const { return key_labels_shown_; }
  // Counts that let a viewer follow what happened since it last looked.
  uint64_t clear_count() const { return clear_count_; }
  uint64_t scroll_count() const { return scroll_count_; }            // of rows 1-24
  uint64_t full_scroll_count() const { return full_scroll_count_; }  // of all 25 rows
  int TakeBells();

  // Row text as bytes, for tests and the stream.
  std::string RowBytes(int row) const;

  void SetListener(PrintListener* listener) { listener_ = listener; }
  PrintListener* listener() const { return listener_; }

 private:
  void LineAdvance(bool explicit_break);
  void ScrollWindow();
  void BlankRow(int row);

  std::array<std::array<Cell, kCols>, kRows> cells_;
  int row_ = 1;
  int col_ = 1;
  int fg_ = 7;
  int bg_ = 0;
  Attribute attr_ = MakeAttribute(7, 0);
  bool key_labels_shown_ = false;
  uint64_t clear_count_ = 0;
  uint64_t scroll_count_ = 0;
  uint64_t full_scroll_count_ = 0;
  int bells_ = 0;
  PrintListener* listener_ = nullptr;
};

}  // namespace fnissare
