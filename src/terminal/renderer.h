// Shows the screen model on a terminal: only the cells that changed, one write a frame.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "runtime/text_screen.h"
#include "terminal/charset.h"
#include "terminal/display.h"
#include "terminal/terminal_caps.h"

namespace fnissare {

class Renderer : public Display {
 public:
  // `write_fd` receives the frames; the terminal is `rows` x `cols`, can do what `caps` says
  // and writes `charset`.
  Renderer(int write_fd, const TerminalCaps& caps, int rows, int cols,
           const Charset& charset = Charset());
  // An ECMA-48 terminal with colours as `mode` says.
  Renderer(int write_fd, ColorMode mode, int rows, int cols, const Charset& charset = Charset());

  void Present(TextScreen& screen, CursorView cursor) override;
  void Restore(TextScreen& screen) override;

  // A new terminal size: the next frame repaints everything.
  void Resize(int rows, int cols);

  // The bytes of the next frame without sending them (benchmarks and tests).
  std::string BuildFrame(TextScreen& screen, CursorView cursor);

 private:
  // The cheapest move from where the cursor is, and the same sent.
  std::string MoveString(int row, int col) const;
  void MoveTo(std::string& out, int row, int col);
  // Moves right on the cursor's row by rewriting the unchanged cells between, where that is
  // cheaper than a move; false where it is not possible.
  bool RewriteGap(std::string& out, const TextScreen& screen, int row, int col);
  void SetAttribute(std::string& out, Attribute attr);
  // For a blank only the background shows.
  void SetAttributeFor(std::string& out, const Cell& cell);
  void AppendColor(std::string& out, int pc_color, bool background);
  void PutGlyph(std::string& out, int row, int col, const Cell& cell);
  bool NeedsPaint(const TextScreen& screen, int row, int col) const;
  // The terminal's row for a row of the screen, and the one its cursor rests on.
  int TermRow(int row) const { return row - view_top_ + 1; }
  int CursorRow(const TextScreen& screen) const;
  // On a terminal of fewer rows than the screen, the rows shown end at the print position's.
  void FollowPrintPosition(const TextScreen& screen);
  // Lets the terminal scroll rows that the model scrolled, when that saves repainting them.
  void ScrollLikeModel(std::string& out, const TextScreen& screen, uint64_t window_scrolls,
                       uint64_t full_scrolls);
  void PaintCells(std::string& out, const TextScreen& screen);
  bool TooSmall() const;
  int PaintedRows() const;
  void PaintTooSmallNote(std::string& out);
  void Send(const std::string& bytes);

  int fd_;
  TerminalCaps caps_;
  ColorMode mode_;
  bool ecma48_cup_;
  Charset charset_;
  int term_rows_;
  int term_cols_;
  std::array<std::array<Cell, kCols>, kRows> front_{};
  std::array<bool, kRows> row_known_{};  // false: the row's cells on the terminal are unknown
  bool terminal_cleared_ = false;
  bool note_shown_ = false;  // the too-small note, painted once after each clear of the terminal
  int view_top_ = 1;         // the screen's row on the terminal's first row
  uint64_t seen_clears_ = 0;
  uint64_t seen_scrolls_ = 0;
  uint64_t seen_full_scrolls_ = 0;
  int cur_row_ = 0;  // where the terminal's cursor is, 0 when unknown
  int cur_col_ = 0;
  bool wrap_pending_ = false;  // the last column was just written: only CR moves relative
  int attr_ = -1;              // the attribute the terminal now writes with, -1 when unknown
  int cursor_visible_ = -1;
  int cursor_shape_ = -1;
};

}  // namespace fnissare
