/*
 * Builds the screens the tests expect and compares them, cell by cell, with what the terminal
 * emulation holds. Expected rows carry PC colour numbers, and these become terminal colours only
 * at comparison, so one expected screen serves every colour mode. Tests usually wait with the
 * text-only comparison and then ask for the full list of differences, which looks once and does
 * not wait. Terminal rows and columns count from 1, the arrays of rows from 0.
 */
#include "menu_screens.h"

#include <sstream>

#include "expected_menus.h"
#include "terminal/pc_palette.h"

namespace fnissare::e2e {

namespace {

// PC colour n as the 16-colour terminal numbers it (red and blue trade places, and so on).
constexpr int kAnsiIndex[16] = {0, 4, 2, 6, 1, 5, 3, 7, 8, 12, 10, 14, 9, 13, 11, 15};
// The VGA palette.
constexpr uint32_t kVgaRgb[16] = {0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA,
                                  0xAA5500, 0xAAAAAA, 0x555555, 0x5555FF, 0x55FF55, 0x55FFFF,
                                  0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF};

constexpr int kMaxListed = 25;

// A menu: the header in 15 on 3, every other row white on red.
ExpectedScreen Menu(const expected::MenuRows& rows) {
  ExpectedScreen screen;
  for (size_t i = 0; i < screen.size(); ++i) screen[i] = {rows[i], 15, 4};
  screen[0].bg = 3;
  return screen;
}

}  // namespace

// `pc` indexes the tables unchecked and must be 0 to 15. PC red, 4, becomes index 1 in 16-colour
// mode and 0xAA0000 in true colour.
TermColor PcColor(int pc, ColorMode mode) {
  switch (mode) {
    case ColorMode::kAnsi16:
      return TermColor::Indexed(kAnsiIndex[pc]);
    case ColorMode::kAnsi256:
      return TermColor::Indexed(TakesIndexedColour(pc) ? kPcColours[pc].indexed : kAnsiIndex[pc]);
    case ColorMode::kTrueColor:
      break;
  }
  return TermColor::Rgb(kVgaRgb[pc]);
}

ExpectedScreen ReadingMenu() { return Menu(expected::ReadingMenuRows()); }

ExpectedScreen AddingMenu() { return Menu(expected::AddingMenuRows()); }

ExpectedScreen ClearedGreyOnBlack() {
  ExpectedScreen screen;
  for (ExpectedRow& row : screen) row = {"", 7, 0};
  return screen;
}

bool ShowsTexts(const PtySession& session, const ExpectedScreen& screen) {
  for (int row = 1; row <= session.rows(); ++row) {
    // Rows below 25 exist only on a taller terminal and must be empty there.
    const std::string want = row <= 25 ? screen[row - 1].text : "";
    if (session.RowText(row) != want) return false;
  }
  return true;
}

std::string ScreenDifferences(const PtySession& session, const ExpectedScreen& screen,
                              ColorMode mode) {
  std::ostringstream out;
  int listed = 0;
  auto note = [&](int row, int col, const std::string& what) {
    // Counting goes on after the cap so that the last line can tell how many were left out: 40
    // differences give 25 lines and "... 15 more".
    if (listed++ < kMaxListed) out << "row " << row << ", column " << col << ": " << what << "\n";
  };
  for (int row = 1; row <= session.rows(); ++row) {
    const std::string want = row <= 25 ? screen[row - 1].text : "";
    if (session.RowText(row) != want) {
      note(row, 1, "text \"" + session.RowText(row) + "\", want \"" + want + "\"");
    }
    if (row > 25) continue;
    const ExpectedRow& expected = screen[row - 1];
    for (int col = 1; col <= 80; ++col) {
      const TermCell cell = session.Cell(row, col);
      // A `default_from` of 0 means no such column. With 20, columns 20 to 80 of that row must
      // have the terminal's own background.
      const bool shells = expected.default_from > 0 && col >= expected.default_from;
      const TermColor bg = shells ? TermColor::Default() : PcColor(expected.bg, mode);
      const TermColor fg = PcColor(expected.fg, mode);
      if (cell.bg != bg)
        note(row, col, "background " + cell.bg.ToString() + ", want " + bg.ToString());
      // A blank shows no foreground, so its colour may be anything.
      if (cell.ch != U' ' && cell.fg != fg) {
        note(row, col, "foreground " + cell.fg.ToString() + ", want " + fg.ToString());
      }
      if (cell.blink) note(row, col, "blinks");
      if (cell.reverse) note(row, col, "reverse video");
    }
  }
  if (listed > kMaxListed) out << "... " << listed - kMaxListed << " more\n";
  return out.str();
}

ExpectedScreen AtTheEnd(ExpectedScreen screen, CursorPos cursor) {
  // `screen` is a copy, so the caller's expected screen stays as it was.
  screen[cursor.row - 1].default_from = cursor.col;
  return screen;
}

PtyOptions ProgramInTerminal(const TempDir& dir, int rows, int cols,
                             const std::optional<std::string>& colorterm) {
  PtyOptions options;
  options.child.argv = {FNISSARE_EXE};
  options.child.working_dir = dir.path();
  options.child.env["COLORTERM"] = colorterm;
  options.rows = rows;
  options.cols = cols;
  return options;
}

}  // namespace fnissare::e2e
