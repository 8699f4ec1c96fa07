// The program's screens as the terminal should show them, and how to compare.
#pragma once

#include <array>
#include <optional>
#include <string>

#include "pty_harness.h"
#include "temp_dir.h"

namespace fnissare::e2e {

// The colours a terminal receives: the 16 ANSI colours; on a terminal of 256 colours (as the
// harness names it) the same but for the PC colours far from their ANSI ones, which take the
// nearer of the 256; or 24-bit colour when COLORTERM announces it.
enum class ColorMode { kAnsi16, kAnsi256, kTrueColor };

// A colour of the PC palette (0-15) as the terminal should hold it.
TermColor PcColor(int pc, ColorMode mode);

// One row of the 80x25 screen: its text (UTF-8, trailing blanks left out), the foreground of
// its non-blank cells and the background of all 80 cells, as PC colours.
struct ExpectedRow {
  std::string text;
  int fg = 7;
  int bg = 0;
  int default_from = 0;  // the column from which the terminal's default background shows
};

using ExpectedScreen = std::array<ExpectedRow, 25>;

// A screen as the program leaves it at its end: from the cursor on, its row is the shell's.
ExpectedScreen AtTheEnd(ExpectedScreen screen, CursorPos cursor);

ExpectedScreen ReadingMenu();
ExpectedScreen AddingMenu();
// The farewell's last step: everything blank in 7 on 0.
ExpectedScreen ClearedGreyOnBlack();

// Whether the texts are shown: rows 1-25 as expected, and anything beyond column 80 or row 25
// blank. Colours are not looked at, so that a wait for a screen ends once it is drawn.
bool ShowsTexts(const PtySession& session, const ExpectedScreen& screen);

// Every difference in text, colour and blinking, one per line (at most a screenful); empty
// when the screen is as expected.
std::string ScreenDifferences(const PtySession& session, const ExpectedScreen& screen,
                              ColorMode mode);

// How the program is started in a test: in `dir`, with COLORTERM as given.
PtyOptions ProgramInTerminal(const TempDir& dir, int rows = 25, int cols = 80,
                             const std::optional<std::string>& colorterm = std::nullopt);

// The menu prompt leaves the print position here.
inline constexpr CursorPos kMenuPromptEnd{24, 20};

}  // namespace fnissare::e2e
