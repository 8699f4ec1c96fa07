// The story categories and the information pages: everything that differs between them. The
// menus, the story commands' digits and the names they print all come from this one table.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "screens/category.h"
#include "text/cp437.h"

namespace fnissare {

// In the order the menus list them. A row without an adding header takes no new stories.
inline constexpr std::array<Category, 5> kCategoryTable = {{
    {'1', "Det du....."_cp437, "DET_DU.DAT"_cp437, 1, "Läser historier från filen DET_DU.DAT"_cp437,
     " Tryck på RETURN"_cp437, "Lägga in nya historier i filen DET_DU.DAT"_cp437},
    {'2', "Fräcka historier"_cp437, "FRÄCKISA.DAT"_cp437, 2,
     "Läser historier från filen FRÄCKISA.DAT"_cp437, " Tryck på RETURN"_cp437,
     "Lägga in nya historier i filen FRÄCKISA.DAT"_cp437},
    // The adding header names the file without its ring; the file itself has it.
    {'3', "Dåliga historier"_cp437, "DÅLIGA.DAT"_cp437, 3,
     "Läser historier från filen DÅLIGA.DAT"_cp437, " Tryck på RETURN"_cp437,
     "Lägga in nya historier i filen DALIGA.DAT"_cp437},
    {'4', "Rim"_cp437, "RIM.DAT"_cp437, 5, "Läser historier från filen RIM.DAT"_cp437,
     " Tryck på RETURN"_cp437, "Lägga in nya historier i filen RIM.DAT"_cp437},
    {'5', "Information"_cp437, "FNISSARE.INF"_cp437, 6,
     "Information till FNISSARE  version 2.55 av: Gycklarkonungen"_cp437,
     " Tryck på RETURN för återgång till menyn."_cp437, std::nullopt},
}};

// The row whose key this is, or none.
const Category* FindCategory(char key);

// The categories a command line's digits choose, in table order; without digits every
// category that takes stories, not the information pages.
std::vector<const Category*> ChosenCategories(std::string_view keys);

// A message about the category's file: its name, then `rest`. Code page 437.
std::string FileMessage(const Category& category, std::string_view rest);

}  // namespace fnissare
