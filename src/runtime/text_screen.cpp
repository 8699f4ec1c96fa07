#include "runtime/text_screen.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "runtime/program_end.h"

namespace fnissare {

TextScreen::TextScreen() = default;

void TextScreen::SetColors(std::optional<int> fg, std::optional<int> bg, Where where) {
  if ((!fg && !bg) || (fg && (*fg < 0 || *fg > 31)) || (bg && (*bg < 0 || *bg > 15))) {
    ReportFailure(kIllegalFunctionCall, where);
  }
  if (fg) fg_ = *fg;
  if (bg) bg_ = *bg;
  attr_ = MakeAttribute(fg_, bg_);
}

void TextScreen::ClearScreen() {
  BlankRow(1);
  for (int r = 2; r <= kRows; ++r) cells_[r - 1] = cells_[0];
  if (key_labels_shown_) {
    for (int key = 1; key <= 10; ++key) {
      const std::string label = std::to_string(key);
      for (size_t i = 0; i < label.size(); ++i) {
        cells_[kRows - 1][(key - 1) * 8 + i].ch = static_cast<uint8_t>(label[i]);
      }
    }
  }
  row_ = 1;
  col_ = 1;
  ++clear_count_;
}

void TextScreen::MoveCursor(int row, int col, Where where) {
  if (row < 1 || row > kRows || col < 1 || col > kCols) {
    ReportFailure(kIllegalFunctionCall, where);
  }
  row_ = row;
  col_ = col;
}

void TextScreen::PrintText(std::string_view text, bool newline) {
  const int room = kCols - (col_ - 1);
  if (!text.empty() && static_cast<int>(text.size()) > room && col_ != 1) LineAdvance(true);
  PutText(text);
  if (newline) LineAdvance(true);
}

void TextScreen::TabTo(int target) {
  const int column = (std::max(target, 1) - 1) % kCols + 1;
  if (col_ > column) LineAdvance(true);
  while (col_ != column) WriteGlyph(' ');
}

namespace {

// The bytes PutChar acts on rather than prints: bell, tab, line feed, home, form feed,
// carriage return and the four cursor moves.
constexpr uint32_t kControlBytes = 1u << 7 | 1u << 9 | 1u << 10 | 1u << 11 | 1u << 12 | 1u << 13 |
                                   1u << 28 | 1u << 29 | 1u << 30 | 1u << 31;

constexpr bool ActsOn(uint8_t byte) { return byte < 32 && ((kControlBytes >> byte) & 1u) != 0; }

// Bytes a listener takes as they are: all but those below 32 and 127.
constexpr bool Plain(uint8_t byte) { return byte >= 32 && byte != 127; }

// Where the plain bytes from `at` end, eight at a time while none of them is below 32 or 127.
size_t PlainRunEnd(std::string_view text, size_t at) {
  constexpr uint64_t kOnes = 0x0101010101010101u;
  constexpr uint64_t kHighs = 0x8080808080808080u;
  while (at + 8 <= text.size()) {
    uint64_t word;
    std::memcpy(&word, text.data() + at, 8);
    const uint64_t del = word ^ (kOnes * 127);
    if ((((word - kOnes * 32) & ~word) | ((del - kOnes) & ~del)) & kHighs) break;
    at += 8;
  }
  while (at < text.size() && Plain(static_cast<uint8_t>(text[at]))) ++at;
  return at;
}

}  // namespace

void TextScreen::PutText(std::string_view text) {
  size_t at = 0;
  while (at < text.size()) {
    const size_t end = PlainRunEnd(text, at);
    if (end == at) {
      // Control bytes, and the bytes that print as glyphs but a stream must not carry as
      // they are, one at a time.
      PutChar(static_cast<uint8_t>(text[at++]));
      continue;
    }
    WriteGlyphs(text.substr(at, end - at));
    at = end;
  }
}

void TextScreen::PutChar(uint8_t byte) {
  switch (byte) {
    case 7:
      ++bells_;
      if (listener_) listener_->OnControl(byte);
      return;
    case 9: {
      // A byte stream carries the tab itself, not the blanks it leaves on the screen.
      PrintListener* const listener = std::exchange(listener_, nullptr);
      do {
        WriteGlyph(' ');
      } while ((col_ - 1) % 8 != 0);
      listener_ = listener;
      break;
    }
    case 10:
    case 13:
      LineAdvance(true);
      return;
    case 11:
      row_ = 1;
      col_ = 1;
      break;
    case 12:
      for (int r = 1; r <= kWindowRows; ++r) BlankRow(r);
      row_ = 1;
      col_ = 1;
      break;
    case 28:
      if (col_ >= kCols) {
        if (row_ <= kWindowRows - 1) ++row_, col_ = 1;
      } else {
        ++col_;
      }
      break;
    case 29:
      if (col_ > 1) {
        --col_;
      } else if (row_ >= 2 && row_ <= kWindowRows) {
        --row_, col_ = kCols;
      }
      break;
    case 30:
      if (row_ >= 2 && row_ <= kWindowRows) --row_;
      break;
    case 31:
      if (row_ <= kWindowRows - 1) ++row_;
      break;
    default:
      WriteGlyph(byte);
      return;
  }
  if (listener_) listener_->OnControl(byte);
}

void TextScreen::WriteGlyph(uint8_t byte) {
  if (col_ == kWrapPending) LineAdvance(false);
  cells_[row_ - 1][col_ - 1] = Cell{byte, attr_};
  ++col_;
  if (listener_) listener_->OnGlyph(byte);
}

void TextScreen::WriteGlyphs(std::string_view bytes) {
  for (size_t done = 0; done < bytes.size();) {
    if (col_ == kWrapPending) LineAdvance(false);
    const size_t n = std::min(bytes.size() - done, static_cast<size_t>(kWrapPending - col_));
    Cell* cell = &cells_[row_ - 1][col_ - 1];
    for (size_t i = 0; i < n; ++i) cell[i] = Cell{static_cast<uint8_t>(bytes[done + i]), attr_};
    col_ += static_cast<int>(n);
    done += n;
  }
  if (listener_) listener_->OnGlyphs(bytes);
}

void TextScreen::SetPosition(int row, int col) {
  row_ = std::clamp(row, 1, kRows);
  col_ = std::clamp(col, 1, kWrapPending);
}

std::string TextScreen::RepeatChar(int count, int code, Where where) {
  if (count < 0 || code < 0 || code > 255) ReportFailure(kIllegalFunctionCall, where);
  return std::string(static_cast<size_t>(count), static_cast<char>(code));
}

std::string TextScreen::CharText(int code, Where where) {
  if (code < 0 || code > 255) ReportFailure(kIllegalFunctionCall, where);
  return std::string(1, static_cast<char>(code));
}

void TextScreen::ReportText(std::string_view text) {
  for (char c : text) {
    if (col_ == kWrapPending) ReportLineBreak();
    cells_[row_ - 1][col_ - 1].ch = static_cast<uint8_t>(c);
    ++col_;
    if (listener_) listener_->OnGlyph(static_cast<uint8_t>(c));
  }
}

void TextScreen::ReportLineBreak() {
  col_ = 1;
  if (row_ < kRows) {
    ++row_;
  } else {
    std::move(cells_.begin() + 1, cells_.end(), cells_.begin());
    BlankRow(kRows);
    ++full_scroll_count_;
  }
  if (listener_) listener_->OnLineBreak();
}

int TextScreen::TakeBells() { return std::exchange(bells_, 0); }

std::string TextScreen::RowBytes(int row) const {
  std::string bytes;
  for (const Cell& cell : cells_[row - 1]) bytes += static_cast<char>(cell.ch);
  return bytes;
}

void TextScreen::LineAdvance(bool explicit_break) {
  col_ = 1;
  if (row_ == kRows) row_ = kWindowRows;
  if (row_ == kWindowRows) {
    ScrollWindow();
  } else {
    ++row_;
  }
  if (explicit_break && listener_) listener_->OnLineBreak();
}

void TextScreen::ScrollWindow() {
  std::move(cells_.begin() + 1, cells_.begin() + kWindowRows, cells_.begin());
  BlankRow(kWindowRows);
  ++scroll_count_;
}

void TextScreen::BlankRow(int row) { cells_[row - 1].fill(Cell{' ', attr_}); }

}  // namespace fnissare
