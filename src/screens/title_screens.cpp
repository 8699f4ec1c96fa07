#include "screens/title_screens.h"

#include <cstdlib>
#include <string>
#include <string_view>

#include "runtime/program_end.h"
#include "text/cp437.h"

namespace fnissare {
namespace {

constexpr int kMinimumVisibleMs = 1000;

struct BoxTexts {
  std::string top_run;
  std::string side;
};

BoxTexts BuildBox(int run) {
  return {TextScreen::RepeatChar(run, Cp437Byte(U'═')), TextScreen::CharText(Cp437Byte(U'║'))};
}

// The box goes out as its top, its sides and its bottom, each row ending at its right edge with
// a line break.
void DrawBox(TextScreen& s, const BoxTexts& box, int left, int right, int top, int bottom) {
  s.MoveCursor(top, left);
  s.PrintText("╔"_cp437, false);
  s.PrintText(box.top_run, false);
  s.TabTo(right);
  s.PrintText("╗"_cp437, true);
  for (int row = top + 1; row <= bottom - 1; ++row) {
    s.MoveCursor(row, left);
    s.PrintText(box.side, false);
    s.TabTo(right);
    s.PrintText(box.side, true);
  }
  s.MoveCursor(bottom, left);
  s.PrintText("╚"_cp437, false);
  s.PrintText(box.top_run, false);
  s.TabTo(right);
  s.PrintText("╝"_cp437, true);
}

void PrintAt(TextScreen& s, int row, int col, int fg, int bg, std::string_view text) {
  s.SetColors(fg, bg);
  s.MoveCursor(row, col);
  s.PrintText(text, true);
}

}  // namespace

void BusyDelay(Console& console) {
  // The pause counts in a float, as it always did (exact up to 10000); volatile keeps the
  // compiler from folding the loop away.
  volatile float counter = 1.0f;
  while (counter <= 10000.0f) counter = counter + 1.0f;
#ifdef FNISSARE_TEST_SEAMS
  // Only test builds have this: end-to-end tests that do not look at these screens skip the
  // pause.
  if (std::getenv("FNISSARE_TEST_SKIP_TITLE_PAUSES") != nullptr) {
    console.Flush();
    return;
  }
#endif
  console.Pause(kMinimumVisibleMs);
}

void TitleScreen(Console& console) {
  TextScreen& s = console.screen();
  BoxTexts box = BuildBox(52);
  s.SetColors(10, 1);
  s.ClearScreen();
  DrawBox(s, box, 12, 65, 5, 17);
  PrintAt(s, 8, 21, 11, 1, "D U  Ä R  V Ä L K O M M E N  T I L L"_cp437);
  PrintAt(s, 10, 31, 13, 1, "F N I S S A R E"_cp437);
  PrintAt(s, 12, 33, 13, 1, "Version 2.55"_cp437);
  PrintAt(s, 14, 28, 15, 1, "A V  G Y C K L A R E N"_cp437);
  BusyDelay(console);

  box.top_run = TextScreen::RepeatChar(72, Cp437Byte(U'═'));
  s.ClearScreen();
  s.SetColors(10, 1);
  DrawBox(s, box, 3, 76, 4, 15);
  PrintAt(s, 8, 11, 11, 1, "P R O G R A M M E T   S K R I V E R   U T    R O L I G A"_cp437);
  PrintAt(s, 11, 30, 11, 1, " H I S T O R I E R"_cp437);
  BusyDelay(console);
}

void FarewellScreen(Console& console) {
  TextScreen& s = console.screen();
  s.SetColors(11, 1);
  s.ClearScreen();
  const BoxTexts box = BuildBox(37);
  DrawBox(s, box, 21, 59, 5, 13);
  PrintAt(s, 9, 26, 14, 1, "V Ä L K O M M E N   Å T E R !"_cp437);
  BusyDelay(console);
  s.SetColors(7, 0);
  s.ClearScreen();
  EndProgram();
}

}  // namespace fnissare
