// Row 1 and row 2 of every menu, story page and entry screen.
#pragma once

#include <string>
#include <string_view>

#include "runtime/text_screen.h"

namespace fnissare {

// "|", a blank, the text, blanks up to column 79 and "|": 80 characters.
std::string HeaderLine(std::string_view text);

// The header on row 1 in white on cyan, then the background set back, foreground left at 15.
void PrintHeaderLine(TextScreen& screen, std::string_view text, int background);

// 80 copies of code 238, printed under every header.
std::string_view SeparatorLine();

}  // namespace fnissare
