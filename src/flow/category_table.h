// The four story categories and the information pages: everything that differs between them.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "console/text_screen.h"

namespace fnissare {

struct Category {
  char key;
  std::string_view file_name;  // code page 437
  int background;
  std::string_view reading_header;
  std::string_view viewer_prompt;
  std::optional<std::string_view> adding_header;
};

// In key order, as the menus list them. Texts are code page 437.
inline constexpr std::array<Category, 5> kCategoryTable = {{
    {'1', "DET_DU.DAT", 1, "L\x84ser historier fr\x86n filen DET_DU.DAT", " Tryck p\x86 RETURN",
     "L\x84gga in nya historier i filen DET_DU.DAT"},
    {'2', "FR\x8E" "CKISA.DAT", 2, "L\x84ser historier fr\x86n filen FR\x8E" "CKISA.DAT",
     " Tryck p\x86 RETURN", "L\x84gga in nya historier i filen FR\x8E" "CKISA.DAT"},
    // The adding header names the file without its ring; the file itself has it.
    {'3', "D\x8FLIGA.DAT", 3, "L\x84ser historier fr\x86n filen D\x8FLIGA.DAT",
     " Tryck p\x86 RETURN", "L\x84gga in nya historier i filen DALIGA.DAT"},
    {'4', "RIM.DAT", 5, "L\x84ser historier fr\x86n filen RIM.DAT", " Tryck p\x86 RETURN",
     "L\x84gga in nya historier i filen RIM.DAT"},
    {'5', "FNISSARE.INF", 6, "Information till FNISSARE  version 2.55 av: Gycklarkonungen",
     " Tryck p\x86 RETURN f\x94r \x86terg\x86ng till menyn.", std::nullopt},
}};

// The row whose key this is, or none.
const Category* FindCategory(char key);

// "|", a blank, the text, blanks up to column 79 and "|": 80 characters.
std::string HeaderLine(std::string_view text);

// The header on row 1 in white on cyan, then the background set back, foreground left at 15.
void PrintHeaderLine(TextScreen& screen, std::string_view text, int background);

// 80 copies of code 238, printed under every header.
std::string SeparatorLine();

}  // namespace fnissare
