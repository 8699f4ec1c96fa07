#include "terminal/renderer.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>

#include "terminal/terminal.h"

namespace fnissare {
namespace {

// PC colour numbers run blue-green-red; the terminal's run red-green-blue.
constexpr std::array<int, 8> kPcToAnsi = {0, 4, 2, 6, 1, 5, 3, 7};

constexpr std::array<uint32_t, 16> kVgaPalette = {
    0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
    0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF};

// Code page 437, as every text the user reads; it has no multiplication sign.
constexpr std::string_view kTooSmall =
    " FNISSARE beh\x94ver ett f\x94nster p\x86 minst 80 x 24 tecken ";

void AppendNumber(std::string& out, int n) { out += std::to_string(n); }

}  // namespace

Renderer::Renderer(int write_fd, const TerminalCaps& caps, int rows, int cols,
                   const Charset& charset)
    : fd_(write_fd),
      caps_(caps),
      mode_(caps.colors),
      ecma48_cup_(caps.Ecma48Cup()),
      charset_(charset),
      term_rows_(rows),
      term_cols_(cols) {}

Renderer::Renderer(int write_fd, ColorMode mode, int rows, int cols, const Charset& charset)
    : Renderer(write_fd, TerminalCaps::Ecma48(mode), rows, cols, charset) {}

void Renderer::Resize(int rows, int cols) {
  term_rows_ = rows;
  term_cols_ = cols;
  row_known_.fill(false);
  terminal_cleared_ = false;
  note_shown_ = false;
  view_top_ = 1;
  cur_row_ = cur_col_ = 0;
  wrap_pending_ = false;
}

int Renderer::CursorRow(const TextScreen& screen) const {
  return std::clamp(TermRow(screen.row()), 1, std::max(term_rows_, 1));
}

std::string Renderer::MoveString(int row, int col) const {
  // The shortest of the moves that are safe from here, of those the terminal has.
  std::string best = caps_.cup.Format(row - 1, col - 1);
  auto consider = [&best](std::string move) {
    if (!move.empty() && move.size() < best.size()) best = std::move(move);
  };
  // ECMA-48 lets a parameter of 1 be left out.
  if (ecma48_cup_ && col == 1) consider("\x1b[" + std::to_string(row) + "H");
  if (cur_row_ > 0) {
    if (row == cur_row_ && col == 1) consider("\r");
    // A line feed from the bottom row would scroll.
    if (row == cur_row_ + 1 && col == 1 && cur_row_ < term_rows_) consider("\r\n");
    if (!wrap_pending_ && cur_col_ > 0) {
      if (row == cur_row_ && col > cur_col_) {
        consider(col == cur_col_ + 1 && !caps_.cuf1.empty() ? caps_.cuf1
                                                            : caps_.cuf.Format(col - cur_col_));
      }
      if (row == cur_row_ && col != cur_col_) consider(caps_.hpa.Format(col - 1));
      if (col == cur_col_ && row != cur_row_) consider(caps_.vpa.Format(row - 1));
    }
  }
  return best;
}

void Renderer::MoveTo(std::string& out, int row, int col) {
  if (row == cur_row_ && col == cur_col_ && !wrap_pending_) return;
  out += MoveString(row, col);
  cur_row_ = row;
  cur_col_ = col;
  wrap_pending_ = false;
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
  if (!background && pc_color >= 8 && mode_ == ColorMode::kAnsi8) out += "1;";
  const bool bright = !background && pc_color >= 8 && mode_ == ColorMode::kAnsi16;
  const int base = background ? 40 : (bright ? 90 : 30);
  AppendNumber(out, base + kPcToAnsi[pc_color % 8]);
}

void Renderer::SetAttribute(std::string& out, Attribute attr) {
  if (attr_ == attr) return;
  if (mode_ == ColorMode::kNone) {
    // The terminal's own colours for everything; only a reverse note may need undoing.
    if (attr_ < 0) out += caps_.sgr0;
    attr_ = attr;
    return;
  }
  // Bold shows the bright foregrounds of 8 colours, and only a reset is sure to end it.
  const bool unbold = mode_ == ColorMode::kAnsi8 && attr_ >= 0 &&
                      Foreground(static_cast<Attribute>(attr_)) >= 8 && Foreground(attr) < 8;
  if (unbold) attr_ = -1;
  out += "\x1b[";
  if (attr_ < 0) {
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

namespace {

bool IsBlank(const Cell& cell) { return cell.ch == ' ' || cell.ch == 0 || cell.ch == 255; }

// Whether two cells look the same: of a blank only the background shows.
bool SameLook(const Cell& a, const Cell& b) {
  if (IsBlank(a) && IsBlank(b)) return Background(a.attr) == Background(b.attr);
  return a == b;
}

// Shorter than this, a run of blanks is cheaper written than erased.
constexpr int kEraseRunMin = 6;
// Unchanged cells worth rewriting rather than moving over.
constexpr int kMaxGapRewrite = 4;

}  // namespace

void Renderer::SetAttributeFor(std::string& out, const Cell& cell) {
  if (IsBlank(cell) && attr_ >= 0 &&
      Background(static_cast<Attribute>(attr_)) == Background(cell.attr)) {
    return;
  }
  SetAttribute(out, cell.attr);
}

bool Renderer::TooSmall() const {
  // 24 rows are enough: the screens fill rows 1-24, and row 25 only holds the key labels.
  return term_rows_ < kWindowRows || term_cols_ < kCols;
}

int Renderer::PaintedRows() const {
  // On a terminal too small for the screen its last row belongs to the note.
  return std::min(kRows, TooSmall() && term_rows_ <= kRows ? term_rows_ - 1 : term_rows_);
}

void Renderer::FollowPrintPosition(const TextScreen& screen) {
  const int rows = PaintedRows();
  const int top = rows > 0 && screen.row() > rows ? screen.row() - rows + 1 : 1;
  if (top == view_top_) return;
  view_top_ = top;
  row_known_.fill(false);  // the terminal's rows now show other rows of the screen
}

bool Renderer::NeedsPaint(const TextScreen& screen, int row, int col) const {
  return !row_known_[row - 1] || !SameLook(front_[row - 1][col - 1], screen.At(row, col));
}

void Renderer::PutGlyph(std::string& out, int row, int col, const Cell& cell) {
  out += charset_.Glyph(cell.ch);
  front_[row - 1][col - 1] = cell;
  if (col == term_cols_) {
    wrap_pending_ = true;
  } else {
    ++cur_col_;
  }
}

bool Renderer::RewriteGap(std::string& out, const TextScreen& screen, int row, int col) {
  if (TermRow(row) != cur_row_ || wrap_pending_ || cur_col_ <= 0 || col <= cur_col_ ||
      col - cur_col_ > kMaxGapRewrite || attr_ < 0) {
    return false;
  }
  std::string gap;
  for (int c = cur_col_; c < col; ++c) {
    const Cell& cell = screen.At(row, c);
    const bool fits = IsBlank(cell)
                          ? Background(cell.attr) == Background(static_cast<Attribute>(attr_))
                          : cell.attr == attr_;
    if (!fits) return false;
    gap += charset_.Glyph(cell.ch);
  }
  if (gap.size() > MoveString(cur_row_, col).size()) return false;
  out += gap;
  cur_col_ = col;
  return true;
}

void Renderer::PaintCells(std::string& out, const TextScreen& screen) {
  const int cols = std::min(kCols, term_cols_);
  // Without back colour erase an erased cell takes the default background, not the screen's.
  const bool can_erase = caps_.bce || mode_ == ColorMode::kNone;
  const size_t row_bytes = static_cast<size_t>(cols) * sizeof(Cell);
  for (int r = view_top_; r < view_top_ + PaintedRows(); ++r) {
    // Most rows of most frames are as the terminal has them: one comparison a row.
    if (row_known_[r - 1] && std::memcmp(front_[r - 1].data(), &screen.At(r, 1), row_bytes) == 0) {
      continue;
    }
    // The row's blank tail, one background, and the last cell that needs painting: from the
    // first painted cell in the tail one erase to the edge does it all.
    int tail = cols + 1;
    while (tail > 1 && IsBlank(screen.At(r, tail - 1)) &&
           Background(screen.At(r, tail - 1).attr) == Background(screen.At(r, cols).attr)) {
      --tail;
    }
    int last_needed = cols;
    while (last_needed > 0 && !NeedsPaint(screen, r, last_needed)) --last_needed;
    const bool tail_erasable = can_erase && cols == term_cols_ && !caps_.el.empty();
    int c = 1;
    while (c <= cols) {
      if (!NeedsPaint(screen, r, c)) {
        ++c;
        continue;
      }
      const Cell& cell = screen.At(r, c);
      if (tail_erasable && c >= tail && last_needed - c + 1 >= 3) {
        MoveTo(out, TermRow(r), c);
        SetAttributeFor(out, cell);
        out += caps_.el;
        break;
      }
      int end = c;
      if (IsBlank(cell)) {
        while (end < cols && IsBlank(screen.At(r, end + 1)) &&
               Background(screen.At(r, end + 1).attr) == Background(cell.attr) &&
               NeedsPaint(screen, r, end + 1)) {
          ++end;
        }
      }
      const bool to_edge = end == term_cols_ && !caps_.el.empty();
      if (end - c + 1 >= kEraseRunMin && can_erase && (to_edge || caps_.ech.present())) {
        // The terminal erases in the current background: one sequence for the run.
        MoveTo(out, TermRow(r), c);
        SetAttributeFor(out, cell);
        if (to_edge) {
          out += caps_.el;
        } else {
          caps_.ech.Append(out, end - c + 1);
        }
        for (int k = c; k <= end; ++k) front_[r - 1][k - 1] = screen.At(r, k);
        c = end + 1;
        continue;
      }
      if (!RewriteGap(out, screen, r, c)) MoveTo(out, TermRow(r), c);
      SetAttributeFor(out, cell);
      PutGlyph(out, r, c, cell);
      ++c;
    }
    // Every cell now looks as the model's does; keeping the model's own bytes lets the next
    // frame's comparison of the row succeed.
    std::memcpy(front_[r - 1].data(), &screen.At(r, 1), row_bytes);
    row_known_[r - 1] = true;
  }
}

void Renderer::ScrollLikeModel(std::string& out, const TextScreen& screen, uint64_t window_scrolls,
                               uint64_t full_scrolls) {
  if ((window_scrolls == 0) == (full_scrolls == 0)) return;  // none, or both kinds: repaint
  const int bottom = window_scrolls > 0 ? kWindowRows : kRows;
  const uint64_t count = window_scrolls + full_scrolls;
  if (count >= static_cast<uint64_t>(bottom) || PaintedRows() < bottom || view_top_ != 1 ||
      !caps_.csr.present()) {
    return;
  }
  const int k = static_cast<int>(count);
  int kept = 0;
  int shifted = 0;
  for (int r = 1; r <= bottom; ++r) {
    if (!row_known_[r - 1]) return;
    bool same = true;
    bool same_shifted = r + k <= bottom;
    for (int c = 1; c <= std::min(kCols, term_cols_); ++c) {
      same = same && SameLook(front_[r - 1][c - 1], screen.At(r, c));
      if (same_shifted) same_shifted = SameLook(front_[r + k - 1][c - 1], screen.At(r, c));
    }
    kept += same;
    shifted += same_shifted;
  }
  if (shifted <= kept) return;
  // Rows scrolled in beyond column 80 must stay in the terminal's default colours.
  if (term_cols_ > kCols) {
    out += caps_.sgr0;
    attr_ = -1;
  }
  caps_.csr.Append(out, 0, bottom - 1);
  cur_row_ = cur_col_ = 0;  // where a new scroll region leaves the cursor is the terminal's choice
  MoveTo(out, bottom, 1);
  out.append(static_cast<size_t>(k), '\n');
  caps_.csr.Append(out, 0, term_rows_ - 1);
  cur_row_ = cur_col_ = 0;
  wrap_pending_ = false;
  std::move(front_.begin() + k, front_.begin() + bottom, front_.begin());
  for (int r = bottom - k + 1; r <= bottom; ++r) row_known_[r - 1] = false;
}

void Renderer::PaintTooSmallNote(std::string& out) {
  if (note_shown_ || !TooSmall()) return;
  MoveTo(out, term_rows_, 1);
  out += caps_.sgr0;
  out += caps_.rev;
  attr_ = -1;
  for (const char c : kTooSmall.substr(0, static_cast<size_t>(std::max(term_cols_, 0)))) {
    out += charset_.Glyph(static_cast<uint8_t>(c));
  }
  cur_row_ = cur_col_ = 0;
  note_shown_ = true;
}

std::string Renderer::BuildFrame(TextScreen& screen, CursorView cursor) {
  const bool resumed = TakeResumeFlag();
  if (TakeResizeFlag() || resumed) {
    const TerminalSize size = QueryTerminalSize(fd_, TerminalSize{term_rows_, term_cols_});
    Resize(size.rows, size.cols);
  }
  if (resumed) {
    // Whoever had the terminal meanwhile left its colours, cursor and shape as they liked.
    attr_ = -1;
    cursor_visible_ = -1;
    cursor_shape_ = -1;
  }
  std::string out;
  if (cursor_visible_ != 0) {
    out += caps_.civis;
    cursor_visible_ = 0;
  }
  FollowPrintPosition(screen);
  const bool cleared = screen.clear_count() != seen_clears_;
  seen_clears_ = screen.clear_count();
  const uint64_t window_scrolls = screen.scroll_count() - seen_scrolls_;
  const uint64_t full_scrolls = screen.full_scroll_count() - seen_full_scrolls_;
  seen_scrolls_ = screen.scroll_count();
  seen_full_scrolls_ = screen.full_scroll_count();
  if (!terminal_cleared_ && screen.clear_count() > 0) {
    // Once, and after each resize: the terminal beyond 80x25 takes its default colours.
    out += caps_.sgr0;
    out += caps_.clear;
    attr_ = -1;
    cur_row_ = cur_col_ = 0;
    terminal_cleared_ = true;
    row_known_.fill(false);
  } else if (!cleared) {
    ScrollLikeModel(out, screen, window_scrolls, full_scrolls);
  }
  if (screen.clear_count() > 0 || terminal_cleared_) {
    PaintCells(out, screen);
    PaintTooSmallNote(out);
  }
  for (int bells = screen.TakeBells(); bells > 0; --bells) out += '\a';
  // The terminal's cursor rests at the print position even while hidden, where screen
  // readers and the terminal's own tools look for it.
  MoveTo(out, CursorRow(screen), std::min({screen.col(), kCols, term_cols_}));
  if (cursor.visible) {
    const int shape = cursor.shape == CursorShape::kBlock ? 2 : 4;
    if (cursor_shape_ != shape && caps_.ss.present()) {
      caps_.ss.Append(out, shape);
      cursor_shape_ = shape;
    }
    out += caps_.cnorm;
    cursor_visible_ = 1;
  }
  return out;
}

void Renderer::Present(TextScreen& screen, CursorView cursor) { Send(BuildFrame(screen, cursor)); }

void Renderer::Restore(TextScreen& screen) {
  std::string out = BuildFrame(screen, CursorView{});
  const int row = CursorRow(screen);
  const int col = std::min(screen.col(), kCols);
  MoveTo(out, row, col);
  out += caps_.sgr0;
  // The shell's prompt lands here: the rest of the row goes back to the terminal's colours,
  // after the reset, so the prompt's row is not painted in the program's.
  bool rest_blank = screen.col() <= kCols && col <= term_cols_;
  for (int c = col; rest_blank && c <= kCols; ++c) rest_blank = IsBlank(screen.At(screen.row(), c));
  if (rest_blank && !caps_.el.empty()) {
    out += caps_.el;
  } else if (rest_blank) {
    out.append(static_cast<size_t>(std::min(kCols, term_cols_) - col + 1), ' ');
    cur_row_ = cur_col_ = 0;
    MoveTo(out, row, col);
  }
  out += caps_.ss.Format(0);
  out += caps_.cnorm;
  attr_ = -1;
  cursor_shape_ = -1;
  cursor_visible_ = 1;
  Send(out);
}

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
