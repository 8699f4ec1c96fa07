/*
 * Keeps a terminal in step with the screen model by sending differences. BuildFrame compares the
 * cells with front_, the copy of what was last painted, and gathers all output in one string for
 * Send. Cursor position, attribute and cursor shape are tracked as well, so codes already in force
 * are left out. A position of 0 or an attribute or shape of -1 means unknown and forces a full
 * code. Whatever writes to the terminal must therefore keep these fields true or set them to
 * unknown.
 */
#include "console/renderer.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>

#include "console/cp437.h"
#include "console/terminal.h"

namespace fnissare {
namespace {

// PC colour numbers run blue-green-red; the terminal's run red-green-blue.
constexpr std::array<int, 8> kPcToAnsi = {0, 4, 2, 6, 1, 5, 3, 7};

// Indexed by PC colour number, as 0xRRGGBB. Colour 6 is brown, with half the green of a dark
// yellow.
constexpr std::array<uint32_t, 16> kVgaPalette = {
    0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
    0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF};

constexpr std::string_view kTooSmall = " FNISSARE needs a terminal of 80 x 25 or larger ";

void AppendNumber(std::string& out, int n) { out += std::to_string(n); }

}  // namespace

ColorMode DetectColorMode(const char* colorterm) {
  if (colorterm == nullptr) return ColorMode::kAnsi16;
  const std::string_view value(colorterm);
  return (value == "truecolor" || value == "24bit") ? ColorMode::kTrueColor : ColorMode::kAnsi16;
}

Renderer::Renderer(int write_fd, ColorMode mode, int rows, int cols)
    : fd_(write_fd), mode_(mode), term_rows_(rows), term_cols_(cols) {}

// A terminal may cut or rewrap its contents when its size changes, so nothing shown before is
// relied on and the next frame paints everything.
void Renderer::Resize(int rows, int cols) {
  term_rows_ = rows;
  term_cols_ = cols;
  front_valid_ = false;
  terminal_cleared_ = false;
  note_shown_ = false;
  cur_row_ = cur_col_ = 0;
}

// Rows and columns count from 1. Row 5, column 12 becomes ESC[5;12H, column 1 is the default and
// shortens it to ESC[5H, and a carriage return does for the start of the current row.
void Renderer::MoveTo(std::string& out, int row, int col) {
  if (row == cur_row_ && col == cur_col_) return;
  if (row == cur_row_ && col == 1) {
    out += '\r';
  } else {
    out += "\x1b[";
    AppendNumber(out, row);
    if (col != 1) {
      out += ';';
      AppendNumber(out, col);
    }
    out += 'H';
  }
  cur_row_ = row;
  cur_col_ = col;
}

void Renderer::AppendColor(std::string& out, int pc_color, bool background) {
  if (mode_ == ColorMode::kTrueColor) {
    const uint32_t rgb = kVgaPalette[pc_color];
    out += background ? "48;2;" : "38;2;";
    AppendNumber(out, static_cast<int>(rgb >> 16));
    out += ';';
    AppendNumber(out, static_cast<int>((rgb >> 8) & 0xFF));
    out += ';';
    AppendNumber(out, static_cast<int>(rgb & 0xFF));
    return;
  }
  // Foreground 1 gives 30 + 4 = 34 and foreground 12 gives 90 + 1 = 91. Backgrounds have no bright
  // range here: 8 or more would come out as its dark counterpart.
  const int base = background ? 40 : (pc_color >= 8 ? 90 : 30);
  AppendNumber(out, base + kPcToAnsi[pc_color % 8]);
}

// With a known attribute, just the parts that differ are sent: from foreground 7 to 14 on the same
// background, the 16-colour code is ESC[93m.
void Renderer::SetAttribute(std::string& out, Attribute attr) {
  if (attr_ == attr) return;
  out += "\x1b[";
  if (attr_ < 0) {
    // The reset also ends modes that attr_ does not describe, such as the note's reverse video.
    out += "0;";
    AppendColor(out, Foreground(attr), false);
    out += ';';
    AppendColor(out, Background(attr), true);
    if (Blinks(attr)) out += ";5";
  } else {
    const auto old = static_cast<Attribute>(attr_);
    bool first = true;
    auto separate = [&] {
      if (!first) out += ';';
      first = false;
    };
    if (Foreground(old) != Foreground(attr)) separate(), AppendColor(out, Foreground(attr), false);
    if (Background(old) != Background(attr)) separate(), AppendColor(out, Background(attr), true);
    if (Blinks(old) != Blinks(attr)) separate(), out += Blinks(attr) ? "5" : "25";
  }
  out += 'm';
  attr_ = attr;
}

void Renderer::PaintCells(std::string& out, const TextScreen& screen) {
  // On a terminal too small for the screen its last row belongs to the note.
  const bool too_small = term_rows_ < kRows || term_cols_ < kCols;
  // With 24 rows, 23 are painted and the note takes row 24. With 30 rows but too few columns, the
  // note on row 30 is clear of the screen and all 25 rows are painted.
  const int rows = std::min(kRows, too_small && term_rows_ <= kRows ? term_rows_ - 1 : term_rows_);
  const int cols = std::min(kCols, term_cols_);
  for (int r = 1; r <= rows; ++r) {
    for (int c = 1; c <= cols; ++c) {
      const Cell& cell = screen.At(r, c);
      Cell& shown = front_[r - 1][c - 1];
      if (front_valid_ && shown == cell) continue;
      MoveTo(out, r, c);
      // A blank shows only its background: keep whatever foreground the terminal has.
      const bool blank = cell.ch == ' ' || cell.ch == 0 || cell.ch == 255;
      if (!blank || attr_ < 0 ||
          Background(static_cast<Attribute>(attr_)) != Background(cell.attr) ||
          Blinks(static_cast<Attribute>(attr_)) != Blinks(cell.attr)) {
        SetAttribute(out, cell.attr);
      }
      AppendUtf8(out, Cp437Glyph(cell.ch));
      // Stored with the cell's own attribute even where a blank kept another foreground; otherwise
      // the same blank would differ again in every frame.
      shown = cell;
      // After the last column the terminal's cursor position is uncertain (pending wrap).
      if (c == term_cols_ || c == kCols) {
        cur_row_ = cur_col_ = 0;
      } else {
        ++cur_col_;
      }
    }
  }
}

void Renderer::PaintTooSmallNote(std::string& out) {
  if (note_shown_ || (term_rows_ >= kRows && term_cols_ >= kCols)) return;
  MoveTo(out, term_rows_, 1);
  out += "\x1b[0;7m";
  // Reverse video has no value in attr_, so the next cell must set its colours from scratch.
  attr_ = -1;
  // The text is plain ASCII, so cutting it by bytes to the terminal's width cannot split a
  // character.
  out += kTooSmall.substr(0, static_cast<size_t>(std::max(term_cols_, 0)));
  cur_row_ = cur_col_ = 0;
  note_shown_ = true;
}

std::string Renderer::BuildFrame(TextScreen& screen, CursorView cursor) {
  // Handled before anything is compared, so that this frame is already laid out for the new size.
  // If the query fails, the old size stays.
  if (TakeResizeFlag()) {
    const TerminalSize size = QueryTerminalSize(fd_, TerminalSize{term_rows_, term_cols_});
    Resize(size.rows, size.cols);
  }
  std::string out;
  // The cursor is hidden before painting so that it is not seen jumping between changed cells.
  if (cursor_visible_ != 0) {
    out += "\x1b[?25l";
    cursor_visible_ = 0;
  }
  const bool cleared = screen.clear_count() != seen_clears_;
  seen_clears_ = screen.clear_count();
  if (!terminal_cleared_ && (cleared || !front_valid_) && screen.clear_count() > 0) {
    // Once, and after each resize: the terminal beyond 80x25 takes its default colours.
    out += "\x1b[0m\x1b[2J";
    attr_ = -1;
    terminal_cleared_ = true;
    // The erase has emptied the terminal, so front_ no longer matches and each visible cell must
    // be sent.
    front_valid_ = false;
  }
  // Until the screen model has been cleared once, no cells are painted and what the terminal
  // showed before stays in place.
  if (screen.clear_count() > 0 || front_valid_) {
    PaintCells(out, screen);
    front_valid_ = true;
    PaintTooSmallNote(out);
  }
  for (int bells = screen.TakeBells(); bells > 0; --bells) out += '\a';
  // The terminal's cursor rests at the print position even while hidden, where screen
  // readers and the terminal's own tools look for it.
  MoveTo(out, std::min(screen.row(), term_rows_), std::min({screen.col(), kCols, term_cols_}));
  if (cursor.visible) {
    // In the cursor style sequence, 2 is a steady block and 4 a steady underline.
    const int shape = cursor.shape == CursorShape::kBlock ? 2 : 4;
    if (cursor_shape_ != shape) {
      out += "\x1b[";
      AppendNumber(out, shape);
      out += " q";
      cursor_shape_ = shape;
    }
    out += "\x1b[?25h";
    cursor_visible_ = 1;
  }
  return out;
}

void Renderer::Present(TextScreen& screen, CursorView cursor) { Send(BuildFrame(screen, cursor)); }

void Renderer::Restore(TextScreen& screen) {
  std::string out = BuildFrame(screen, CursorView{});
  MoveTo(out, std::min(screen.row(), term_rows_), std::min(screen.col(), kCols));
  // Default colours, the terminal's own cursor shape and a visible cursor. The fields below follow
  // suit, so a later frame would set colours and shape anew.
  out += "\x1b[0m\x1b[0 q\x1b[?25h";
  attr_ = -1;
  cursor_shape_ = -1;
  cursor_visible_ = 1;
  Send(out);
}

// A write may accept just part of the bytes, so the rest is sent in further rounds.
void Renderer::Send(const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // the terminal went away; input will tell the program to end
    done += static_cast<size_t>(n);
  }
}

}  // namespace fnissare
