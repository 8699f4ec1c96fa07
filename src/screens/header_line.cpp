#include "screens/header_line.h"

#include "terminal/cp437.h"

namespace fnissare {

std::string HeaderLine(std::string_view text) {
  std::string line = "| ";
  line += text;
  line.resize(kCols - 1, ' ');
  line += '|';
  return line;
}

void PrintHeaderLine(TextScreen& screen, std::string_view text, int background) {
  screen.SetColors(15, 3);
  screen.PrintText(HeaderLine(text), true);
  screen.SetColors(std::nullopt, background);
}

std::string SeparatorLine() { return TextScreen::RepeatChar(kCols, Cp437Byte(U'¯')); }

}  // namespace fnissare
