// Plans the frames that show the screen model on a terminal: the rows' plans sent in as few
// bytes as the terminal's capabilities allow, with the moves, colours, scrolls and cursor
// between them. Does no I/O; the renderer sends the frames.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "terminal/display.h"
#include "terminal/row_plan.h"
#include "terminal/screen_cells.h"
#include "terminal/terminal_caps.h"
#include "text/cp437.h"

namespace fnissare {

class FramePlanner : public ScreenObserver {
 public:
  // The terminal is `rows` x `cols`, can do what `caps` says and shows each byte as `glyphs`
  // has it.
  FramePlanner(const TerminalCaps& caps, int rows, int cols,
               const GlyphTable& glyphs = Utf8GlyphTable());

  // What happened to the model since the last frame.
  void OnCleared() override;
  void OnScrolled(int bottom) override;
  void OnBell() override { ++bells_; }

  // The bytes that bring the terminal from the last frame to this one.
  std::string BuildFrame(const ScreenImage& screen, CursorView cursor);
  // The same, added to `out`.
  void AppendFrame(std::string& out, const ScreenImage& screen, CursorView cursor);
  // The last frame, then the terminal handed back: default colours, the normal cursor shown at
  // the print position.
  std::string HandBackFrame(const ScreenImage& screen);

  // A new terminal size: the next frame repaints everything.
  void Resize(int rows, int cols);
  // Whoever had the terminal meanwhile left its colours, cursor and shape as they liked.
  void ForgetTerminalState();
  int rows() const { return term_rows_; }
  int cols() const { return term_cols_; }

 private:
  struct TermPos {
    int row;
    int col;
  };

  // The ways the cursor can move, and the cheapest from where it is; the same sent.
  enum class Move { kCup, kCupHome, kReturn, kLineFeeds, kCuf1, kCuf, kHpa, kVpa };
  struct MoveChoice {
    Move how;
    size_t size;
  };
  MoveChoice CheapestMove(int row, int col) const;
  // Whether the cursor is known to be in the first column, with no wrap pending.
  bool AtRowStart() const { return cursor_ && cursor_->col == 1 && !wrap_pending_; }
  void AppendMove(std::string& out, Move how, int row, int col) const;
  void MoveTo(std::string& out, int row, int col);
  // The column to write from, where reaching `col` of `row` by rewriting the unchanged cells
  // before it is possible and cheaper than a move there: on the cursor's row, those from the
  // cursor on; on the row below it, those from the first column on.
  std::optional<int> RewriteFrom(const ScreenImage& screen, int row, int col) const;
  // The bytes of the cells from `from` to before `col` of `row`, where each comes out right as
  // the terminal now writes.
  std::optional<size_t> GapBytes(const ScreenImage& screen, int row, int from, int col) const;
  void SetAttribute(std::string& out, Attribute attr);
  // For a blank only the background shows.
  void SetAttributeFor(std::string& out, const Cell& cell);
  // Whether the cell comes out right in what the terminal now writes with.
  bool ShowsAsIs(const Cell& cell) const;
  void AppendColor(std::string& out, int pc_color, bool background);
  // Writes `count` cells of `row` from column `col`, where the cursor is; glyphs up to
  // kShortGlyphMax bytes gather in a run.
  static constexpr size_t kShortGlyphMax = 4;
  void PutGlyphs(std::string& out, const CellRow& row, int col, int count);
  const Cell* CopyShortGlyphs(const Cell* cell, const Cell* end, Attribute attr, char*& at) const;
  // The terminal's row for a row of the screen, and the one its cursor rests on.
  int TermRow(int row) const { return row - view_top_ + 1; }
  int CursorRow(const ScreenImage& screen) const;
  // On a terminal of fewer rows than the screen, the rows shown end at the print position's.
  void FollowPrintPosition(const ScreenImage& screen);
  // Lets the terminal scroll rows that the model scrolled, when that saves repainting them.
  void ScrollLikeModel(std::string& out, const ScreenImage& screen);
  void PaintCells(std::string& out, const ScreenImage& screen);
  void PaintRow(std::string& out, const ScreenImage& screen, int row, const RowPlan& plan);
  // The column an erase of `step` starts from: the cursor's, where the cells from there to
  // the step are blanks in its background and the erase from there is no longer than a move.
  int EraseFrom(const ScreenImage& screen, int row, const RowStep& step) const;
  bool TooSmall() const;
  int PaintedRows() const;
  void PaintTooSmallNote(std::string& out);

  TerminalCaps caps_;
  ColorMode mode_;
  bool ecma48_cup_;
  GlyphTable glyphs_;
  // The glyphs again, those of up to kShortGlyphMax bytes packed for copying.
  struct ShortGlyph {
    std::array<char, kShortGlyphMax> bytes{};
    size_t size = 0;
  };
  std::array<ShortGlyph, 256> short_glyphs_;
  bool ascii_as_is_ = true;  // every printable ASCII byte is its own glyph
  // The fewest bytes a move right along the cursor's row can take: a gap of no more is
  // rewritten without asking which move is cheapest.
  size_t least_move_right_;
  int term_rows_;
  int term_cols_;
  std::array<KnownRow, kRows> front_{};  // each row as the terminal shows it
  // The stamp of the model's row when it was last shown on the terminal's, where known.
  std::array<uint64_t, kRows> front_stamps_{};
  RowPlan plan_;  // the row being painted
  bool terminal_cleared_ = false;
  bool note_shown_ = false;  // the too-small note, painted once after each clear of the terminal
  int view_top_ = 1;         // the screen's row on the terminal's first row
  // What the model did since the last frame; nothing is painted before its first clear.
  bool model_cleared_ever_ = false;
  bool model_cleared_ = false;
  uint64_t window_scrolls_ = 0;
  uint64_t full_scrolls_ = 0;
  int bells_ = 0;
  std::optional<TermPos> cursor_;  // where the terminal's cursor is
  bool wrap_pending_ = false;      // the last column was just written: only CR moves relative
  std::optional<Attribute> attr_;  // what the terminal now writes with
  std::optional<bool> cursor_visible_;
  // The cursor was last shown in its normal shape with cnorm; hidden since by civis at most.
  bool cursor_normal_ = false;
  // What shows the cursor again then: civis undone, where cnorm ends with that and does more.
  std::string show_again_;
  std::optional<int> cursor_shape_;
};

}  // namespace fnissare
