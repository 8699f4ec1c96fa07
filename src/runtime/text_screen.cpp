#include "runtime/text_screen.h"

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include <algorithm>
#include <bit>
#include <cstddef>

#include "runtime/program_end.h"

namespace fnissare {

// A copy and its original share the stamps of the rows they share, so that a display shown
// both need not compare those.
TextScreen::TextScreen(const TextScreen& other)
    : image_(other.image()),
      fg_(other.fg_),
      bg_(other.bg_),
      attr_(other.attr_),
      key_labels_shown_(other.key_labels_shown_),
      clear_count_(other.clear_count_),
      scroll_count_(other.scroll_count_),
      blank_(other.blank_) {}

TextScreen& TextScreen::operator=(const TextScreen& other) {
  image_ = other.image();
  fg_ = other.fg_;
  bg_ = other.bg_;
  attr_ = other.attr_;
  key_labels_shown_ = other.key_labels_shown_;
  clear_count_ = other.clear_count_;
  scroll_count_ = other.scroll_count_;
  blank_ = other.blank_;
  return *this;
}

void TextScreen::Observe(ScreenObserver& observer) {
  if (std::find(observers_.begin(), observers_.end(), &observer) != observers_.end()) return;
  observers_.push_back(&observer);
  KeepCellsAsObserversRead();
  // One that comes after the first clear learns that the cells hold a screen.
  if (clear_count_ > 0) observer.OnCleared();
}

void TextScreen::StopObserving(ScreenObserver& observer) {
  std::erase(observers_, &observer);
  KeepCellsAsObserversRead();
}

// Paging to a file spent a third of its time on cells that nobody would ever look at.
void TextScreen::KeepCellsAsObserversRead() {
  keep_cells_ =
      observers_.empty() || std::any_of(observers_.begin(), observers_.end(),
                                        [](const ScreenObserver* o) { return o->ReadsCells(); });
}

void TextScreen::SetColors(std::optional<int> fg, std::optional<int> bg, Where where) {
  if ((!fg && !bg) || (fg && (*fg < 0 || *fg > 31)) || (bg && (*bg < 0 || *bg > 15))) {
    ReportFailure(kIllegalFunctionCall, where);
  }
  if (fg) fg_ = *fg;
  if (bg) bg_ = *bg;
  attr_ = MakeAttribute(fg_, bg_);
}

void TextScreen::ClearScreen() {
  const bool blank_already =
      blank_ && blank_->attr == attr_ && blank_->key_labels == key_labels_shown_;
  if (keep_cells_ && !blank_already) {
    BlankRow(1);
    for (int r = 2; r <= kRows; ++r) image_.RowToWrite(r) = image_.Row(1);
    if (key_labels_shown_) {
      for (int key = 1; key <= 10; ++key) {
        const std::string label = std::to_string(key);
        for (size_t i = 0; i < label.size(); ++i) {
          image_.RowToWrite(kRows)[(key - 1) * 8 + i].ch = static_cast<uint8_t>(label[i]);
        }
      }
    }
    blank_ = Blank{attr_, key_labels_shown_};
  }
  image_.row = 1;
  image_.col = 1;
  ++clear_count_;
  Tell([](ScreenObserver& o) { o.OnCleared(); });
}

void TextScreen::MoveCursor(int row, int col, Where where) {
  if (row < 1 || row > kRows || col < 1 || col > kCols) {
    ReportFailure(kIllegalFunctionCall, where);
  }
  image_.row = row;
  image_.col = col;
}

void TextScreen::PrintText(std::string_view text, bool newline) {
  const int room = kCols - (image_.col - 1);
  if (!text.empty() && static_cast<int>(text.size()) > room && image_.col != 1) NewLine();
  PutText(text);
  if (newline) NewLine();
}

void TextScreen::TabTo(int target) {
  const int column = (std::max(target, 1) - 1) % kCols + 1;
  if (image_.col > column) NewLine();
  PutGlyphs(std::string(static_cast<size_t>(column - image_.col), ' '), PrintWay::kText, true);
}

namespace {

// Bytes an observer takes as they are: all but those below 32 and 127.
constexpr bool Plain(uint8_t byte) { return byte >= 32 && byte != 127; }

// Where the plain bytes from `at` end. Every page passes here whole, so many bytes a step
// where the machine has the instructions for it, as every amd64 does.
size_t PlainRunEnd(std::string_view text, size_t at) {
#ifdef __SSE2__
  const __m128i last_control = _mm_set1_epi8(31);
  const __m128i del = _mm_set1_epi8(127);
  const auto stops_at = [&](size_t from) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + from));
    // Below 32 where the unsigned minimum with 31 is the byte itself.
    const __m128i control = _mm_cmpeq_epi8(_mm_min_epu8(bytes, last_control), bytes);
    return _mm_or_si128(control, _mm_cmpeq_epi8(bytes, del));
  };
  // Sixty-four bytes a step while none stops the run: a page's lines have no control bytes.
  while (at + 64 <= text.size()) {
    const __m128i stops = _mm_or_si128(_mm_or_si128(stops_at(at), stops_at(at + 16)),
                                       _mm_or_si128(stops_at(at + 32), stops_at(at + 48)));
    if (_mm_movemask_epi8(stops) != 0) break;
    at += 64;
  }
  while (at + 16 <= text.size()) {
    const auto mask = static_cast<unsigned>(_mm_movemask_epi8(stops_at(at)));
    if (mask != 0) return at + static_cast<size_t>(std::countr_zero(mask));
    at += 16;
  }
#endif
  while (at < text.size() && Plain(static_cast<uint8_t>(text[at]))) ++at;
  return at;
}

// The cells of `n` bytes in one colour. Every page's text passes here: sixteen cells a step,
// the bytes interleaved with the colour in two stores, where every amd64 can.
void FillCells(Cell* cell, const uint8_t* from, size_t n, Attribute attr) {
  static_assert(offsetof(Cell, ch) == 0 && offsetof(Cell, attr) == 1);
  size_t i = 0;
#ifdef __SSE2__
  const __m128i attrs = _mm_set1_epi8(static_cast<char>(attr));
  for (; i + 16 <= n; i += 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(cell + i), _mm_unpacklo_epi8(bytes, attrs));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(cell + i + 8), _mm_unpackhi_epi8(bytes, attrs));
  }
  if (i + 8 <= n) {
    const __m128i bytes = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(from + i));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(cell + i), _mm_unpacklo_epi8(bytes, attrs));
    i += 8;
  }
#endif
  for (; i < n; ++i) cell[i] = Cell{from[i], attr};
}

}  // namespace

void TextScreen::PutText(std::string_view text, PrintWay way) {
  if (way != PrintWay::kText) {
    PutGlyphs(text, way);
    return;
  }
  size_t at = 0;
  while (at < text.size()) {
    const size_t end = PlainRunEnd(text, at);
    if (end == at) {
      // Control bytes, and the bytes that print as glyphs but a stream must not carry as
      // they are, one at a time.
      PutChar(static_cast<uint8_t>(text[at++]));
      continue;
    }
    PutGlyphs(text.substr(at, end - at), way, true);
    at = end;
  }
}

void TextScreen::PutChar(uint8_t byte, PrintWay way) {
  if (way != PrintWay::kText) {
    const char glyph = static_cast<char>(byte);
    PutGlyphs(std::string_view(&glyph, 1), way);
    return;
  }
  int& row = image_.row;
  int& col = image_.col;
  switch (byte) {
    case 7:
      Tell([](ScreenObserver& o) { o.OnBell(); });
      return;
    case 9:
      // A byte stream carries the tab itself, not the blanks it leaves on the screen.
      do {
        PutGlyphs(" ", PrintWay::kEcho);
      } while ((col - 1) % 8 != 0);
      break;
    case 10:
    case 13:
      NewLine();
      return;
    case 11:
      row = 1;
      col = 1;
      break;
    case 12:
      for (int r = 1; keep_cells_ && r <= kWindowRows; ++r) BlankRow(r);
      blank_.reset();
      row = 1;
      col = 1;
      break;
    case 28:
      if (col >= kCols) {
        if (row <= kWindowRows - 1) ++row, col = 1;
      } else {
        ++col;
      }
      break;
    case 29:
      if (col > 1) {
        --col;
      } else if (row >= 2 && row <= kWindowRows) {
        --row, col = kCols;
      }
      break;
    case 30:
      if (row >= 2 && row <= kWindowRows) --row;
      break;
    case 31:
      if (row <= kWindowRows - 1) ++row;
      break;
    default: {
      const char glyph = static_cast<char>(byte);
      PutGlyphs(std::string_view(&glyph, 1), way, Plain(byte));
      return;
    }
  }
  Tell([byte](ScreenObserver& o) { o.OnControl(byte); });
}

void TextScreen::NewLine(PrintWay way) { LineAdvance(way, false); }

void TextScreen::PutGlyphs(std::string_view bytes, PrintWay way, bool text) {
  if (!keep_cells_) {
    PutGlyphsUnseen(bytes, way, text);
    return;
  }
  blank_.reset();
  for (size_t done = 0; done < bytes.size();) {
    if (image_.col == kWrapPending) LineAdvance(way, true);
    const size_t n = std::min(bytes.size() - done, static_cast<size_t>(kWrapPending - image_.col));
    const auto* from = reinterpret_cast<const uint8_t*>(bytes.data() + done);
    Cell* cell = &image_.RowToWrite(image_.row)[image_.col - 1];
    if (way == PrintWay::kReport) {
      for (size_t i = 0; i < n; ++i) cell[i].ch = from[i];
    } else {
      FillCells(cell, from, n, attr_);
    }
    image_.col += static_cast<int>(n);
    Hear(bytes.substr(done, n), way, text);
    done += n;
  }
}

// Without cells the printed bytes go on over the wraps, up to one that the observers hear of:
// a scroll, or a report's line break.
void TextScreen::PutGlyphsUnseen(std::string_view bytes, PrintWay way, bool text) {
  // Where every wrap on the way lies above the bottom, the place the bytes end at is reckoned
  // at once: the cells taken on the row so far, and the bytes, in rows of 80.
  const size_t taken = static_cast<size_t>(image_.col - 1) + bytes.size();
  const size_t wraps = taken == 0 ? 0 : (taken - 1) / kCols;
  if (wraps == 0 ||
      (way != PrintWay::kReport && static_cast<size_t>(image_.row) + wraps <= kWindowRows)) {
    if (taken != 0) {
      image_.row += static_cast<int>(wraps);
      image_.col = static_cast<int>((taken - 1) % kCols) + 2;
    }
    Hear(bytes, way, text);
    return;
  }
  PutGlyphsUnseenOverWraps(bytes, way, text);
}

void TextScreen::PutGlyphsUnseenOverWraps(std::string_view bytes, PrintWay way, bool text) {
  size_t heard = 0;
  for (size_t done = 0; done < bytes.size();) {
    if (image_.col == kWrapPending) {
      if (way == PrintWay::kReport || image_.row >= kWindowRows) {
        Hear(bytes.substr(heard, done - heard), way, text);
        heard = done;
        LineAdvance(way, true);
      } else {
        // A wrap above the bottom, as a 240-byte line makes two: nobody hears of it.
        image_.col = 1;
        ++image_.row;
      }
    }
    const size_t n = std::min(bytes.size() - done, static_cast<size_t>(kWrapPending - image_.col));
    image_.col += static_cast<int>(n);
    done += n;
  }
  Hear(bytes.substr(heard), way, text);
}

void TextScreen::SetPosition(int row, int col) {
  image_.row = std::clamp(row, 1, kRows);
  image_.col = std::clamp(col, 1, kWrapPending);
}

void TextScreen::Entered(std::string_view line) {
  Tell([line](ScreenObserver& o) { o.OnEntered(line); });
}

std::string TextScreen::RepeatChar(int count, int code, Where where) {
  if (count < 0 || code < 0 || code > 255) ReportFailure(kIllegalFunctionCall, where);
  return std::string(static_cast<size_t>(count), static_cast<char>(code));
}

std::string TextScreen::CharText(int code, Where where) {
  if (code < 0 || code > 255) ReportFailure(kIllegalFunctionCall, where);
  return std::string(1, static_cast<char>(code));
}

std::string TextScreen::RowBytes(int row) const {
  std::string bytes;
  for (const Cell& cell : image_.Row(row)) bytes += static_cast<char>(cell.ch);
  return bytes;
}

void TextScreen::LineAdvance(PrintWay way, bool wrapping) {
  int& row = image_.row;
  image_.col = 1;
  if (way == PrintWay::kReport) {
    // The report's every line break is one in a stream, a wrap too.
    if (row < kRows) {
      ++row;
    } else {
      ScrollRows(kRows);
    }
    Tell([](ScreenObserver& o) { o.OnLineBreak(); });
    return;
  }
  if (row == kRows) row = kWindowRows;
  if (row == kWindowRows) {
    ScrollRows(kWindowRows);
  } else {
    ++row;
  }
  if (way == PrintWay::kText && !wrapping) Tell([](ScreenObserver& o) { o.OnLineBreak(); });
}

void TextScreen::ScrollRows(int bottom) {
  if (keep_cells_) {
    image_.MoveRowsUp(bottom);
    BlankRow(bottom);
    blank_.reset();
  }
  if (bottom == kWindowRows) ++scroll_count_;
  Tell([bottom](ScreenObserver& o) { o.OnScrolled(bottom); });
}

void TextScreen::BlankRow(int row) { image_.RowToWrite(row).fill(Cell{' ', attr_}); }

}  // namespace fnissare
