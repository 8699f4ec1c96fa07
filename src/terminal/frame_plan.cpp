#include "terminal/frame_plan.h"

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include <algorithm>
#include <bit>
#include <cstring>
#include <string_view>
#include <utility>

#include "terminal/pc_palette.h"

namespace fnissare {
namespace {

// The note on a terminal too small for the screen, longest first: the longest that fits the
// terminal's width is shown, so that even a narrow one tells the size the screen needs. Code page
// 437 has no multiplication sign.
constexpr std::array<std::string_view, 7> kTooSmallNotes = {
    "FNISSARE behöver ett fönster på minst 80 x 24 tecken"_cp437,
    "FNISSARE behöver minst 80 x 24 tecken"_cp437,
    "Minst 80 x 24 tecken behövs"_cp437,
    "Minst 80 x 24 tecken"_cp437,
    "Minst 80 x 24"_cp437,
    "80 x 24"_cp437,
    "80x24"_cp437,
};

// The longest note that fits `width` columns; empty where none does.
std::string_view TooSmallNote(int width) {
  for (const std::string_view note : kTooSmallNotes) {
    if (std::cmp_less_equal(note.size(), width)) return note;
  }
  return {};
}

// Unchanged cells worth rewriting rather than moving over.
constexpr int kMaxGapRewrite = 4;

// A civis that resets one private mode (ESC [ ? n l) is undone by setting it (ESC [ ? n h). Where
// cnorm ends with that and does more, as where it also stops the cursor's blinking, the more
// stays done while only civis follows: the undoing alone then shows the normal cursor again.
std::string ShowAgain(std::string_view civis, std::string_view cnorm) {
  constexpr std::string_view kPrivate = "\x1b[?";
  if (!civis.starts_with(kPrivate) || !civis.ends_with('l') ||
      civis.size() <= kPrivate.size() + 1) {
    return {};
  }
  const std::string_view mode = civis.substr(kPrivate.size(), civis.size() - kPrivate.size() - 1);
  if (!std::all_of(mode.begin(), mode.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return {};
  }
  std::string undo(civis);
  undo.back() = 'h';
  if (cnorm.size() <= undo.size() || !cnorm.ends_with(undo)) return {};
  return undo;
}

}  // namespace

FramePlanner::FramePlanner(const TerminalCaps& caps, int rows, int cols, const GlyphTable& glyphs)
    : caps_(caps),
      mode_(caps.colors),
      ecma48_cup_(caps.Ecma48Cup()),
      glyphs_(glyphs),
      least_move_right_(caps.cup.MinLength()),
      term_rows_(rows),
      term_cols_(cols) {
  for (const size_t size : {caps.cuf1.size(), caps.cuf.MinLength(), caps.hpa.MinLength()}) {
    if (size != 0) least_move_right_ = std::min(least_move_right_, size);
  }
  for (size_t byte = 0; byte < glyphs_.size(); ++byte) {
    const std::string& glyph = glyphs_[byte];
    ShortGlyph& packed = short_glyphs_[byte];
    packed.size = glyph.size();
    if (glyph.size() <= kShortGlyphMax) std::copy(glyph.begin(), glyph.end(), packed.bytes.begin());
  }
  for (int byte = 0x20; byte < 0x7F; ++byte) {
    ascii_as_is_ = ascii_as_is_ && glyphs_[byte] == std::string(1, static_cast<char>(byte));
  }
  show_again_ = ShowAgain(caps.civis, caps.cnorm);
}

void FramePlanner::OnCleared() {
  model_cleared_ever_ = true;
  model_cleared_ = true;
}

void FramePlanner::OnScrolled(int bottom) {
  if (bottom == kWindowRows) {
    ++window_scrolls_;
  } else {
    ++full_scrolls_;
  }
}

void FramePlanner::Resize(int rows, int cols) {
  term_rows_ = rows;
  term_cols_ = cols;
  front_.fill(std::nullopt);
  terminal_cleared_ = false;
  note_shown_ = false;
  view_top_ = 1;
  cursor_.reset();
  wrap_pending_ = false;
}

void FramePlanner::ForgetTerminalState() {
  cursor_normal_ = false;
  attr_.reset();
  cursor_visible_.reset();
  cursor_shape_.reset();
}

int FramePlanner::CursorRow(const ScreenImage& screen) const {
  return std::clamp(TermRow(screen.row), 1, std::max(term_rows_, 1));
}

// Sizes first, as most frames make many moves and send one of the ways each.
FramePlanner::MoveChoice FramePlanner::CheapestMove(int row, int col) const {
  // The shortest of the moves that are safe from here, of those the terminal has; the first of
  // equals.
  MoveChoice best{Move::kCup, caps_.cup.Length(row - 1, col - 1)};
  auto consider = [&best](Move how, size_t size) {
    if (size != 0 && size < best.size) best = MoveChoice{how, size};
  };
  // ECMA-48 lets a parameter of 1 be left out.
  if (ecma48_cup_ && col == 1) consider(Move::kCupHome, DecimalLength(row) + 3);
  if (cursor_) {
    const auto [cur_row, cur_col] = *cursor_;
    if (row == cur_row && col == 1) consider(Move::kReturn, 1);
    // Line feeds to a row below keep the column, or go to the first with the terminal's
    // output processing; from the first column either way ends there. None scrolls, as the
    // row they end on is the terminal's.
    if (row > cur_row && col == 1) {
      consider(Move::kLineFeeds, static_cast<size_t>(row - cur_row) + (AtRowStart() ? 0 : 1));
    }
    if (!wrap_pending_) {
      if (row == cur_row && col > cur_col) {
        if (col == cur_col + 1 && !caps_.cuf1.empty()) {
          consider(Move::kCuf1, caps_.cuf1.size());
        } else {
          consider(Move::kCuf, caps_.cuf.Length(col - cur_col));
        }
      }
      if (row == cur_row && col != cur_col) consider(Move::kHpa, caps_.hpa.Length(col - 1));
      if (col == cur_col && row != cur_row) consider(Move::kVpa, caps_.vpa.Length(row - 1));
    }
  }
  return best;
}

void FramePlanner::AppendMove(std::string& out, Move how, int row, int col) const {
  switch (how) {
    case Move::kCup:
      if (caps_.cup.present()) caps_.cup.Append(out, row - 1, col - 1);
      return;
    case Move::kCupHome:
      out += "\x1b[";
      AppendDecimal(out, row);
      out += 'H';
      return;
    case Move::kReturn:
      out += '\r';
      return;
    case Move::kLineFeeds:
      if (!AtRowStart()) out += '\r';
      out.append(static_cast<size_t>(row - cursor_->row), '\n');
      return;
    case Move::kCuf1:
      out += caps_.cuf1;
      return;
    case Move::kCuf:
      caps_.cuf.Append(out, col - cursor_->col);
      return;
    case Move::kHpa:
      caps_.hpa.Append(out, col - 1);
      return;
    case Move::kVpa:
      caps_.vpa.Append(out, row - 1);
      return;
  }
}

void FramePlanner::MoveTo(std::string& out, int row, int col) {
  if (cursor_ && row == cursor_->row && col == cursor_->col && !wrap_pending_) return;
  AppendMove(out, CheapestMove(row, col).how, row, col);
  cursor_ = TermPos{row, col};
  wrap_pending_ = false;
}

void FramePlanner::AppendColor(std::string& out, int pc_color, bool background) {
  const PcColour& colour = kPcColours[pc_color];
  if (mode_ == ColorMode::kTrueColor) {
    const uint32_t rgb = colour.rgb;
    out += background ? "48;2;" : "38;2;";
    AppendDecimal(out, static_cast<int>(rgb >> 16));
    out += ';';
    AppendDecimal(out, static_cast<int>((rgb >> 8) & 0xFF));
    out += ';';
    AppendDecimal(out, static_cast<int>(rgb & 0xFF));
    return;
  }
  if (mode_ == ColorMode::kAnsi256 && TakesIndexedColour(pc_color)) {
    (background ? caps_.bg_indexed : caps_.fg_indexed).Append(out, colour.indexed);
    return;
  }
  const bool bright = !background && colour.ansi >= 8;
  if (bright && mode_ == ColorMode::kAnsi8) out += "1;";
  const int base = background ? 40 : (bright && mode_ != ColorMode::kAnsi8 ? 90 : 30);
  AppendDecimal(out, base + colour.ansi % 8);
}

void FramePlanner::SetAttribute(std::string& out, Attribute attr) {
  if (attr_ == attr) return;
  if (mode_ == ColorMode::kNone) {
    // The terminal's own colours for everything; only a reverse note may need undoing.
    if (!attr_) out += caps_.sgr0;
    attr_ = attr;
    return;
  }
  // Bold shows the bright foregrounds of 8 colours, and only a reset is sure to end it.
  const bool unbold =
      mode_ == ColorMode::kAnsi8 && attr_ && Foreground(*attr_) >= 8 && Foreground(attr) < 8;
  if (unbold) attr_.reset();
  out += "\x1b[";
  if (!attr_) {
    out += "0;";
    AppendColor(out, Foreground(attr), false);
    out += ';';
    AppendColor(out, Background(attr), true);
    if (Blinks(attr)) out += ";5";
  } else {
    const Attribute old = *attr_;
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

bool FramePlanner::ShowsAsIs(const Cell& cell) const {
  return attr_ &&
         (*attr_ == cell.attr || (IsBlank(cell) && Background(*attr_) == Background(cell.attr)));
}

void FramePlanner::SetAttributeFor(std::string& out, const Cell& cell) {
  if (!ShowsAsIs(cell)) SetAttribute(out, cell.attr);
}

bool FramePlanner::TooSmall() const {
  // 24 rows are enough: the screens fill rows 1-24, and row 25 only holds the key labels.
  return term_rows_ < kWindowRows || term_cols_ < kCols;
}

int FramePlanner::PaintedRows() const {
  // On a terminal too small for the screen its last row belongs to the note.
  return std::min(kRows, TooSmall() && term_rows_ <= kRows ? term_rows_ - 1 : term_rows_);
}

void FramePlanner::FollowPrintPosition(const ScreenImage& screen) {
  const int rows = PaintedRows();
  const int top = rows > 0 && screen.row > rows ? screen.row - rows + 1 : 1;
  if (top == view_top_) return;
  view_top_ = top;
  front_.fill(std::nullopt);  // the terminal's rows now show other rows of the screen
}

// Copies the short glyphs of the cells from `cell` to `end` to `at` while they come out right
// in `attr`; where it stopped. Apart, so that the loop keeps all it needs in registers.
const Cell* FramePlanner::CopyShortGlyphs(const Cell* cell, const Cell* end, Attribute attr,
                                          char*& at) const {
  const ShortGlyph* const table = short_glyphs_.data();
  char* to = at;
  // One cell as its glyph, when it comes out right in `attr` and its glyph is short.
  const auto copy_one = [&](const Cell shown) {
    if (shown.attr != attr && !(IsBlank(shown) && Background(shown.attr) == Background(attr))) {
      return false;
    }
    const ShortGlyph& glyph = table[shown.ch];
    if (glyph.size > kShortGlyphMax) return false;
    // All four bytes, the room allows it; the run keeps those the glyph has.
    std::memcpy(to, glyph.bytes.data(), kShortGlyphMax);
    to += glyph.size;
    return true;
  };
#ifdef __SSE2__
  // Eight cells a step, as many of them as are printable ASCII in exactly `attr` at once: their
  // characters are their glyphs. A letter beyond ASCII among them goes alone.
  if (ascii_as_is_) {
    const __m128i attr_bits = _mm_set1_epi16(static_cast<int16_t>(0xFF00));
    const __m128i in_attr = _mm_set1_epi16(static_cast<int16_t>(attr << 8));
    const __m128i below = _mm_set1_epi16(0x1F);
    const __m128i above = _mm_set1_epi16(0x7F);
    while (end - cell >= 8) {
      const __m128i cells = _mm_loadu_si128(reinterpret_cast<const __m128i*>(cell));
      const __m128i ch = _mm_andnot_si128(attr_bits, cells);
      const __m128i as_is =
          _mm_and_si128(_mm_cmpeq_epi16(_mm_and_si128(cells, attr_bits), in_attr),
                        _mm_and_si128(_mm_cmpgt_epi16(ch, below), _mm_cmplt_epi16(ch, above)));
      // Two mask bits a cell; the run of them from the first.
      const auto not_as_is = static_cast<unsigned>(~_mm_movemask_epi8(as_is)) | 0x10000u;
      const auto taken = static_cast<size_t>(std::countr_zero(not_as_is) / 2);
      _mm_storel_epi64(reinterpret_cast<__m128i*>(to), _mm_packus_epi16(ch, ch));
      to += taken;
      cell += taken;
      if (taken == 8) continue;
      if (!copy_one(*cell)) break;
      ++cell;
    }
  }
#endif
  for (; cell != end && copy_one(*cell); ++cell) {
  }
  at = to;
  return cell;
}

void FramePlanner::PutGlyphs(std::string& out, const CellRow& row, int col, int count) {
  const int last = col + count - 1;
  // The glyphs between two changes of colour go into `out` at once.
  std::array<char, (kCols + 1) * kShortGlyphMax> run;
  char* at = run.data();
  const Cell* const end = row.data() + last;
  for (const Cell* cell = row.data() + col - 1; cell != end;) {
    if (!ShowsAsIs(*cell)) {
      out.append(run.data(), std::exchange(at, run.data()));
      SetAttribute(out, cell->attr);
    }
    cell = CopyShortGlyphs(cell, end, *attr_, at);
    if (cell != end && ShowsAsIs(*cell)) {
      // A long glyph.
      out.append(run.data(), std::exchange(at, run.data()));
      out += glyphs_[cell->ch];
      ++cell;
    }
  }
  out.append(run.data(), at);
  // The terminal's last column leaves the cursor there, a wrap pending.
  const bool at_edge = last == term_cols_;
  cursor_->col += at_edge ? count - 1 : count;
  wrap_pending_ = wrap_pending_ || at_edge;
}

std::optional<size_t> FramePlanner::GapBytes(const ScreenImage& screen, int row, int from,
                                             int col) const {
  size_t gap = 0;
  for (int c = from; c < col; ++c) {
    const Cell& cell = screen.At(row, c);
    if (!ShowsAsIs(cell)) return std::nullopt;
    gap += short_glyphs_[cell.ch].size;
  }
  return gap;
}

std::optional<int> FramePlanner::RewriteFrom(const ScreenImage& screen, int row, int col) const {
  if (!cursor_ || !attr_) return std::nullopt;
  const int term_row = TermRow(row);
  if (term_row == cursor_->row && !wrap_pending_ && col > cursor_->col &&
      col - cursor_->col <= kMaxGapRewrite) {
    const std::optional<size_t> gap = GapBytes(screen, row, cursor_->col, col);
    if (gap && (*gap <= least_move_right_ || *gap <= CheapestMove(term_row, col).size)) {
      return cursor_->col;
    }
    return std::nullopt;
  }
  // A line feed from the bottom row would scroll.
  if (term_row == cursor_->row + 1 && cursor_->row < term_rows_ && col > 1 &&
      col - 1 <= kMaxGapRewrite) {
    const std::optional<size_t> gap = GapBytes(screen, row, 1, col);
    if (gap && CheapestMove(term_row, 1).size + *gap < CheapestMove(term_row, col).size) return 1;
  }
  return std::nullopt;
}

int FramePlanner::EraseFrom(const ScreenImage& screen, int row, const RowStep& step) const {
  if (!cursor_ || wrap_pending_ || cursor_->row != TermRow(row) || cursor_->col >= step.col) {
    return step.col;
  }
  const int from = cursor_->col;
  const Cell& first = screen.At(row, step.col);
  for (int c = from; c < step.col; ++c) {
    const Cell& cell = screen.At(row, c);
    if (!IsBlank(cell) || !SameBackground(cell, first)) return step.col;
  }
  if (step.kind == RowStep::Kind::kEraseRun &&
      caps_.ech.Length(step.col + step.count - from) >
          CheapestMove(cursor_->row, step.col).size + caps_.ech.Length(step.count)) {
    return step.col;
  }
  return from;
}

void FramePlanner::PaintRow(std::string& out, const ScreenImage& screen, int row,
                            const RowPlan& plan) {
  for (const RowStep& step : plan) {
    const Cell& first = screen.At(row, step.col);
    switch (step.kind) {
      case RowStep::Kind::kEraseToEnd:
      case RowStep::Kind::kEraseRun: {
        // The terminal erases in the current background: one sequence for the run, from the
        // cursor where that is shorter than a move.
        const int from = EraseFrom(screen, row, step);
        MoveTo(out, TermRow(row), from);
        SetAttributeFor(out, first);
        if (step.kind == RowStep::Kind::kEraseToEnd) {
          out += caps_.el;
        } else {
          caps_.ech.Append(out, step.col + step.count - from);
        }
        break;
      }
      case RowStep::Kind::kGlyphs: {
        // A gap rewritten goes out with the glyphs after it, in the colours they have.
        const int from = RewriteFrom(screen, row, step.col).value_or(step.col);
        MoveTo(out, TermRow(row), from);
        PutGlyphs(out, screen.Row(row), from, step.col + step.count - from);
        break;
      }
    }
  }
}

void FramePlanner::PaintCells(std::string& out, const ScreenImage& screen) {
  RowTerminal terminal;
  terminal.cols = std::min(kCols, term_cols_);
  terminal.term_cols = term_cols_;
  // Without back colour erase an erased cell takes the default background, not the screen's.
  terminal.can_erase = caps_.bce || mode_ == ColorMode::kNone;
  terminal.has_el = !caps_.el.empty();
  terminal.has_ech = caps_.ech.present();
  const size_t row_bytes = static_cast<size_t>(terminal.cols) * sizeof(Cell);
  for (int r = view_top_; r < view_top_ + PaintedRows(); ++r) {
    KnownRow& shown = front_[r - 1];
    uint64_t& shown_stamp = front_stamps_[r - 1];
    // Most rows of most frames are as the terminal has them: a row that still has the stamp
    // it had when last shown holds the same cells, and others take one comparison.
    const uint64_t stamp = screen.Stamp(r);
    if (shown && stamp != 0 && stamp == shown_stamp) continue;
    shown_stamp = stamp;
    const CellRow& row = screen.Row(r);
    if (shown && std::memcmp(shown->data(), row.data(), row_bytes) == 0) continue;
    PlanRow(row, shown, terminal, plan_);
    PaintRow(out, screen, r, plan_);
    // Every cell now looks as the model's does; keeping the model's own bytes lets the next
    // frame's comparison of the row succeed.
    shown = row;
  }
}

void FramePlanner::ScrollLikeModel(std::string& out, const ScreenImage& screen) {
  const uint64_t window_scrolls = std::exchange(window_scrolls_, 0);
  const uint64_t full_scrolls = std::exchange(full_scrolls_, 0);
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
    if (!front_[r - 1]) return;
    bool same = true;
    bool same_shifted = r + k <= bottom;
    for (int c = 1; c <= std::min(kCols, term_cols_); ++c) {
      same = same && SameLook((*front_[r - 1])[c - 1], screen.At(r, c));
      if (same_shifted) same_shifted = SameLook((*front_[r + k - 1])[c - 1], screen.At(r, c));
    }
    kept += same;
    shifted += same_shifted;
  }
  if (shifted <= kept) return;
  // Rows scrolled in beyond column 80 must stay in the terminal's default colours.
  if (term_cols_ > kCols) {
    out += caps_.sgr0;
    attr_.reset();
  }
  caps_.csr.Append(out, 0, bottom - 1);
  cursor_.reset();  // where a new scroll region leaves the cursor is the terminal's choice
  MoveTo(out, bottom, 1);
  out.append(static_cast<size_t>(k), '\n');
  caps_.csr.Append(out, 0, term_rows_ - 1);
  cursor_.reset();
  wrap_pending_ = false;
  std::move(front_.begin() + k, front_.begin() + bottom, front_.begin());
  std::move(front_stamps_.begin() + k, front_stamps_.begin() + bottom, front_stamps_.begin());
  for (int r = bottom - k + 1; r <= bottom; ++r) front_[r - 1].reset();
}

void FramePlanner::PaintTooSmallNote(std::string& out) {
  if (note_shown_ || !TooSmall()) return;
  MoveTo(out, term_rows_, 1);
  out += caps_.sgr0;
  out += caps_.rev;
  attr_.reset();
  // A blank either side where there is room; where not even the size fits, only blanks.
  const std::string_view note = TooSmallNote(term_cols_);
  const bool framed = !note.empty() && std::cmp_less_equal(note.size() + 2, term_cols_);
  if (framed) out += ' ';
  for (const char c : note) out += glyphs_[static_cast<uint8_t>(c)];
  if (framed) out += ' ';
  if (note.empty()) out.append(static_cast<size_t>(std::max(term_cols_, 0)), ' ');
  cursor_.reset();
  note_shown_ = true;
}

std::string FramePlanner::BuildFrame(const ScreenImage& screen, CursorView cursor) {
  std::string out;
  AppendFrame(out, screen, cursor);
  return out;
}

void FramePlanner::AppendFrame(std::string& out, const ScreenImage& screen, CursorView cursor) {
  if (cursor_visible_ != false) {
    out += caps_.civis;
    cursor_visible_ = false;
  }
  FollowPrintPosition(screen);
  if (!terminal_cleared_ && model_cleared_ever_) {
    // Once, and after each resize: the terminal beyond 80x25 takes its default colours.
    out += caps_.sgr0;
    out += caps_.clear;
    attr_.reset();
    cursor_.reset();
    terminal_cleared_ = true;
    front_.fill(std::nullopt);
  } else if (!model_cleared_) {
    ScrollLikeModel(out, screen);
  }
  model_cleared_ = false;
  window_scrolls_ = full_scrolls_ = 0;
  if (model_cleared_ever_ || terminal_cleared_) {
    PaintCells(out, screen);
    PaintTooSmallNote(out);
  }
  out.append(static_cast<size_t>(std::exchange(bells_, 0)), '\a');
  // The terminal's cursor rests at the print position even while hidden, where screen
  // readers and the terminal's own tools look for it.
  MoveTo(out, CursorRow(screen), std::min({screen.col, kCols, term_cols_}));
  if (cursor.visible) {
    const int shape = cursor.shape == CursorShape::kBlock ? 2 : 4;
    if (cursor_shape_ != shape && caps_.ss.present()) {
      caps_.ss.Append(out, shape);
      cursor_shape_ = shape;
      cursor_normal_ = false;
    }
    out += cursor_normal_ && !show_again_.empty() ? show_again_ : caps_.cnorm;
    cursor_normal_ = true;
    cursor_visible_ = true;
  }
}

std::string FramePlanner::HandBackFrame(const ScreenImage& screen) {
  std::string out = BuildFrame(screen, CursorView{});
  const int row = CursorRow(screen);
  const int col = std::min(screen.col, kCols);
  MoveTo(out, row, col);
  out += caps_.sgr0;
  // The shell's prompt lands here: the rest of the row goes back to the terminal's colours,
  // after the reset, so the prompt's row is not painted in the program's.
  bool rest_blank = screen.col <= kCols && col <= term_cols_;
  for (int c = col; rest_blank && c <= kCols; ++c) rest_blank = IsBlank(screen.At(screen.row, c));
  if (rest_blank && !caps_.el.empty()) {
    out += caps_.el;
  } else if (rest_blank) {
    out.append(static_cast<size_t>(std::min(kCols, term_cols_) - col + 1), ' ');
    cursor_.reset();
    MoveTo(out, row, col);
  }
  out += caps_.ss.Format(0);
  out += caps_.cnorm;
  attr_.reset();
  cursor_shape_.reset();
  cursor_visible_ = true;
  cursor_normal_ = false;
  return out;
}

}  // namespace fnissare
