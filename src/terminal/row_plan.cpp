#include "terminal/row_plan.h"

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include <algorithm>
#include <bit>
#include <cstring>

namespace fnissare {
namespace {

// Shorter than this, a run of blanks is cheaper written than erased.
constexpr int kEraseRunMin = 6;
// A blank tail shorter than this is written, not erased.
constexpr int kEraseTailMin = 3;

// A set of a row's columns, column c as bit c - 1: a plan asks which columns from one on are
// in a set, many times a row, and a word answers that for 64 columns in one instruction.
struct ColumnSet {
  std::array<uint64_t, 2> words{};  // columns 1-64, then 65-80

  bool Has(int col) const { return (words[(col - 1) / 64] >> ((col - 1) % 64)) & 1; }
  ColumnSet operator&(const ColumnSet& other) const {
    return {{words[0] & other.words[0], words[1] & other.words[1]}};
  }
  ColumnSet operator~() const { return {{~words[0], ~words[1]}}; }
  // The first column from `col` to `end` in the set; `end` + 1 when none.
  int FirstFrom(int col, int end) const {
    for (int at = col - 1; at < end; at = (at / 64 + 1) * 64) {
      const uint64_t word = words[at / 64] >> (at % 64);
      if (word != 0) return std::min(end + 1, at + 1 + std::countr_zero(word));
    }
    return end + 1;
  }
  // The last column up to `end` in the set; 0 when none.
  int LastUpTo(int end) const {
    for (int word = (end - 1) / 64; word >= 0; --word) {
      const int kept = end - word * 64;  // of this word's columns, those up to `end`
      uint64_t bits = words[static_cast<size_t>(word)];
      if (kept < 64) bits &= (uint64_t{1} << kept) - 1;
      if (bits != 0) return word * 64 + 64 - std::countl_zero(bits);
    }
    return 0;
  }
};
static_assert(kCols <= 128);

// The row's cells looked at once, as a plan asks of each cell several times: which the terminal
// does not show as the row has them, which are blank, and which are blank in the background of
// column `cols`. Columns beyond `cols` are in none of these.
struct RowMasks {
  ColumnSet paint;
  ColumnSet blank;
  ColumnSet tail_blank;
  ColumnSet glyph;  // to paint, and not blank
};

// Columns 1 to `cols`.
ColumnSet FirstColumns(int cols) {
  ColumnSet set;
  for (size_t word = 0; word < set.words.size(); ++word) {
    const int in_word = std::clamp(cols - static_cast<int>(word) * 64, 0, 64);
    set.words[word] = in_word == 64 ? ~uint64_t{0} : (uint64_t{1} << in_word) - 1;
  }
  return set;
}

#ifdef __SSE2__
// Sixteen cells a step, as every amd64 can: their characters and attributes apart, each a
// byte of its own.
struct SixteenCells {
  __m128i ch;
  __m128i attr;
};

SixteenCells SixteenAt(const Cell* cells) {
  const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(cells));
  const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(cells + 8));
  const __m128i byte = _mm_set1_epi16(0xFF);
  return {_mm_packus_epi16(_mm_and_si128(low, byte), _mm_and_si128(high, byte)),
          _mm_packus_epi16(_mm_srli_epi16(low, 8), _mm_srli_epi16(high, 8))};
}

__m128i BlanksOf(__m128i ch) {
  return _mm_or_si128(
      _mm_or_si128(_mm_cmpeq_epi8(ch, _mm_set1_epi8(' ')), _mm_cmpeq_epi8(ch, _mm_setzero_si128())),
      _mm_cmpeq_epi8(ch, _mm_set1_epi8(static_cast<char>(0xFF))));
}

void LookAtCells(const CellRow& row, const KnownRow& shown, int cols, RowMasks& masks) {
  const __m128i background = _mm_set1_epi8(0x70);
  const __m128i tail_background =
      _mm_set1_epi8(static_cast<char>(cols > 0 ? row[cols - 1].attr & 0x70 : 0));
  // Sixteen columns from `at` + 1 join the set, a bit each.
  const auto add = [](ColumnSet& set, int at, __m128i members) {
    const auto bits = static_cast<uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(members)));
    set.words[static_cast<size_t>(at / 64)] |= bits << (at % 64);
  };
  static_assert(kCols % 16 == 0);
  for (int at = 0; at < kCols; at += 16) {
    const SixteenCells now = SixteenAt(row.data() + at);
    const __m128i blank = BlanksOf(now.ch);
    const __m128i now_background = _mm_and_si128(now.attr, background);
    __m128i paint = _mm_cmpeq_epi8(blank, blank);
    if (shown) {
      const SixteenCells was = SixteenAt(shown->data() + at);
      const __m128i same =
          _mm_and_si128(_mm_cmpeq_epi8(now.ch, was.ch), _mm_cmpeq_epi8(now.attr, was.attr));
      // Of a blank only the background shows.
      const __m128i blanks_alike =
          _mm_and_si128(_mm_and_si128(blank, BlanksOf(was.ch)),
                        _mm_cmpeq_epi8(now_background, _mm_and_si128(was.attr, background)));
      paint = _mm_andnot_si128(_mm_or_si128(same, blanks_alike), paint);
    }
    add(masks.blank, at, blank);
    add(masks.tail_blank, at,
        _mm_and_si128(blank, _mm_cmpeq_epi8(now_background, tail_background)));
    add(masks.paint, at, paint);
  }
}
#else
// A cell as the two bytes it is, taken apart with shifts.
constexpr unsigned kChShift = std::endian::native == std::endian::little ? 0 : 8;
constexpr unsigned kAttrShift = 8 - kChShift;
constexpr unsigned kBackgroundBits = 0x70u << kAttrShift;

constexpr uint64_t BlankBit(unsigned cell) {
  const unsigned ch = (cell >> kChShift) & 0xFF;
  return (ch == ' ') | (ch == 0) | (ch == 255);
}

void LookAtCells(const CellRow& row, const KnownRow& shown, int cols, RowMasks& masks) {
  std::array<uint16_t, kCols> now;
  std::memcpy(now.data(), row.data(), sizeof now);
  std::array<uint16_t, kCols> was{};
  if (shown) std::memcpy(was.data(), shown->data(), sizeof was);
  const unsigned tail_background = cols > 0 ? now[cols - 1] & kBackgroundBits : 0;
  for (int i = 0; i < kCols; ++i) {
    const uint64_t blank = BlankBit(now[i]);
    // Of a blank only the background shows.
    const uint64_t alike =
        shown && ((now[i] == was[i]) |
                  (blank & BlankBit(was[i]) & (((now[i] ^ was[i]) & kBackgroundBits) == 0)));
    const auto at = static_cast<size_t>(i / 64);
    const int bit = i % 64;
    masks.blank.words[at] |= blank << bit;
    masks.tail_blank.words[at] |= (blank & ((now[i] & kBackgroundBits) == tail_background)) << bit;
    masks.paint.words[at] |= static_cast<uint64_t>(!alike) << bit;
  }
}
#endif

RowMasks LookAt(const CellRow& row, const KnownRow& shown, int cols) {
  RowMasks masks;
  LookAtCells(row, shown, cols, masks);
  const ColumnSet shown_columns = FirstColumns(cols);
  masks.paint = masks.paint & shown_columns;
  masks.blank = masks.blank & shown_columns;
  masks.tail_blank = masks.tail_blank & shown_columns;
  masks.glyph = masks.paint & ~masks.blank;
  return masks;
}

std::optional<int> LastToPaint(const RowMasks& masks, int cols) {
  if (cols < 1) return std::nullopt;
  const int col = masks.paint.LastUpTo(cols);
  if (col == 0) return std::nullopt;
  return col;
}

int BlankTailStart(const RowMasks& masks, int cols) {
  if (cols < 1) return cols + 1;
  return (~masks.tail_blank).LastUpTo(cols) + 1;
}

int BlankRunEnd(const CellRow& row, const RowMasks& masks, int col, int cols) {
  if (!masks.blank.Has(col)) return col;
  const int run_end = (~(masks.blank & masks.paint)).FirstFrom(col + 1, cols) - 1;
  int end = col;
  while (end < run_end && SameBackground(row[end], row[col - 1])) ++end;
  return end;
}

// Glyphs right after glyphs are one step.
void AddGlyphs(RowPlan& plan, int col, int count) {
  if (!plan.empty() && plan.back().kind == RowStep::Kind::kGlyphs &&
      plan.back().col + plan.back().count == col) {
    plan.back().count += count;
  } else {
    plan.push_back({RowStep::Kind::kGlyphs, col, count});
  }
}

}  // namespace

int BlankTailStart(const CellRow& row, int cols) {
  return BlankTailStart(LookAt(row, std::nullopt, cols), cols);
}

std::optional<int> LastToPaint(const CellRow& row, const KnownRow& shown, int cols) {
  return LastToPaint(LookAt(row, shown, cols), cols);
}

int BlankRunEnd(const CellRow& row, const KnownRow& shown, int col, int cols) {
  return BlankRunEnd(row, LookAt(row, shown, cols), col, cols);
}

RowPlan PlanRow(const CellRow& row, const KnownRow& shown, const RowTerminal& terminal) {
  RowPlan plan;
  PlanRow(row, shown, terminal, plan);
  return plan;
}

void PlanRow(const CellRow& row, const KnownRow& shown, const RowTerminal& terminal,
             RowPlan& plan) {
  plan.clear();
  const int cols = terminal.cols;
  const RowMasks masks = LookAt(row, shown, cols);
  const std::optional<int> last = LastToPaint(masks, cols);
  if (!last) return;
  // From the first painted cell in the blank tail, one erase to the edge does it all.
  const bool tail_erasable = terminal.can_erase && cols == terminal.term_cols && terminal.has_el;
  const int tail = BlankTailStart(masks, cols);
  const ColumnSet& paint = masks.paint;
  const ColumnSet not_glyph = ~masks.glyph;
  for (int col = 1; col <= *last; ++col) {
    col = paint.FirstFrom(col, *last);
    if (!masks.blank.Has(col)) {
      // Glyphs that need painting go out as they stand: the run of them at once, and with it
      // a lone blank to paint between two such runs, which no erase would take.
      int end = not_glyph.FirstFrom(col + 1, *last) - 1;
      while (end + 2 <= *last && paint.Has(end + 1) && masks.glyph.Has(end + 2)) {
        end = not_glyph.FirstFrom(end + 3, *last) - 1;
      }
      AddGlyphs(plan, col, end - col + 1);
      col = end;
      continue;
    }
    if (tail_erasable && col >= tail && *last - col + 1 >= kEraseTailMin) {
      plan.push_back({RowStep::Kind::kEraseToEnd, col});
      break;
    }
    const int end = BlankRunEnd(row, masks, col, cols);
    const bool to_edge = end == terminal.term_cols && terminal.has_el;
    if (end - col + 1 >= kEraseRunMin && terminal.can_erase && (to_edge || terminal.has_ech)) {
      if (to_edge) {
        plan.push_back({RowStep::Kind::kEraseToEnd, col});
      } else {
        plan.push_back({RowStep::Kind::kEraseRun, col, end - col + 1});
      }
      col = end;
      continue;
    }
    AddGlyphs(plan, col, 1);
  }
}

}  // namespace fnissare
