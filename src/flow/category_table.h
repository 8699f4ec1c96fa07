// The four story categories and the information pages: everything that differs between them.
#pragma once

#include <array>

#include "screens/category.h"

namespace fnissare {

// In key order, as the menus list them. Texts are code page 437.
inline constexpr std::array<Category, 5> kCategoryTable = {{
    {'1', "DET_DU.DAT", 1, "L\x84ser historier fr\x86n filen DET_DU.DAT", " Tryck p\x86 RETURN",
     "L\x84gga in nya historier i filen DET_DU.DAT"},
    {'2',
     "FR\x8E"
     "CKISA.DAT",
     2,
     "L\x84ser historier fr\x86n filen FR\x8E"
     "CKISA.DAT",
     " Tryck p\x86 RETURN",
     "L\x84gga in nya historier i filen FR\x8E"
     "CKISA.DAT"},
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

}  // namespace fnissare
