// The 25x80 colour text screen as a model: cells, print position, colours and the print rules.
// It does no I/O; its observers (a renderer, a stream) hear every change and show it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/program_end.h"
#include "terminal/screen_cells.h"

namespace fnissare {

// How printed bytes go into the cells. Text acts on the control bytes and prints the rest in
// the current colours. An echo (line entry) prints every byte as its glyph, and observers hear
// only what it scrolls. A report (the failure report) prints every byte as its glyph in the
// colours already in its cells, and a line break on row 25 scrolls all 25 rows.
enum class PrintWay { kText, kEcho, kReport };

class TextScreen {
 public:
  using Where = SourceSite;

  TextScreen() = default;
  // A copy is a snapshot of the cells: nobody observes it. Assigning one keeps the observers
  // of this screen, which see the new cells in their next frame.
  TextScreen(const TextScreen& other);
  TextScreen& operator=(const TextScreen& other);

  void SetColors(std::optional<int> fg, std::optional<int> bg, Where where = Where::current());
  void ClearScreen();
  void ToggleKeyLabels() { key_labels_shown_ = !key_labels_shown_; }
  void MoveCursor(int row, int col, Where where = Where::current());
  void PrintText(std::string_view text, bool newline);
  void TabTo(int target);
  void PutText(std::string_view text, PrintWay way = PrintWay::kText);
  void PutChar(uint8_t byte, PrintWay way = PrintWay::kText);
  void NewLine(PrintWay way = PrintWay::kText);
  static std::string RepeatChar(int count, int code, Where where = Where::current());
  static std::string CharText(int code, Where where = Where::current());

  // Places the print position without the checks of MoveCursor (column 81 allowed).
  void SetPosition(int row, int col);
  // A line entry ended with `line`, which its echo shows already.
  void Entered(std::string_view line);

  const Cell& At(int row, int col) const { return image_.At(row, col); }
  // The cells as a display shows them, every row written since the last look stamped anew.
  const ScreenImage& image() const {
    image_.StampWrittenRows();
    return image_;
  }
  int row() const { return image_.row; }
  int col() const { return image_.col; }
  int foreground() const { return fg_; }
  int background() const { return bg_; }
  Attribute attribute() const { return attr_; }
  bool key_labels_shown() const { return key_labels_shown_; }
  // How often the screen was cleared and rows 1-24 scrolled: where a line entry's echo went,
  // and for tests.
  uint64_t clear_count() const { return clear_count_; }
  uint64_t scroll_count() const { return scroll_count_; }

  // Row text as bytes, for tests and the stream.
  std::string RowBytes(int row) const;

  // `observer` hears every change from now on, until StopObserving; a clear before, as one.
  // While observers watch and none of them reads cells (a byte stream), the cells are left
  // as they were: only the print position moves.
  void Observe(ScreenObserver& observer);
  void StopObserving(ScreenObserver& observer);

 private:
  // `text`: the bytes are printed text, none of them a control byte.
  void PutGlyphs(std::string_view bytes, PrintWay way, bool text = false);
  void PutGlyphsUnseen(std::string_view bytes, PrintWay way, bool text);
  // The same where a wrap on the way is one the observers hear of; apart, so that the common
  // case is a short call.
  void PutGlyphsUnseenOverWraps(std::string_view bytes, PrintWay way, bool text);
  // The observers hear of printed bytes; here, so that every print path takes it inline.
  void Hear(std::string_view printed, PrintWay way, bool text) {
    if (printed.empty() || way == PrintWay::kEcho) return;
    if (way == PrintWay::kText && text) {
      Tell([printed](ScreenObserver& o) { o.OnPrintedText(printed); });
    } else {
      Tell([printed](ScreenObserver& o) { o.OnPrinted(printed); });
    }
  }
  void KeepCellsAsObserversRead();
  void LineAdvance(PrintWay way, bool wrapping);
  void ScrollRows(int bottom);
  void BlankRow(int row);
  template <typename Event>
  void Tell(Event&& event) {
    for (ScreenObserver* observer : observers_) event(*observer);
  }

  ScreenImage image_;
  int fg_ = 7;
  int bg_ = 0;
  Attribute attr_ = MakeAttribute(7, 0);
  bool key_labels_shown_ = false;
  uint64_t clear_count_ = 0;
  uint64_t scroll_count_ = 0;
  std::vector<ScreenObserver*> observers_;
  bool keep_cells_ = true;
  // What the last clear left in every cell, while nothing has written one since: a clear that
  // would leave the same has no cell to write. A story page clears twice.
  struct Blank {
    Attribute attr;
    bool key_labels;
  };
  std::optional<Blank> blank_;
};

}  // namespace fnissare
