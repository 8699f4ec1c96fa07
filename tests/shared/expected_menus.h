// The two menus as the user sees them, written out once for the unit and the end-to-end tests:
// the text of rows 1 to 25 in UTF-8, without the blanks that end a row. Byte 238 shows as the
// macron.
#pragma once

#include <array>
#include <string>

namespace fnissare::expected {

using MenuRows = std::array<std::string, 25>;

inline std::string Macrons(int count) {
  std::string line;
  for (int i = 0; i < count; ++i) line += "\u00AF";
  return line;
}

// The header, the separator and the prompt, which both menus have.
inline MenuRows MenuFrame() {
  MenuRows rows;
  rows[0] = "| Programmet FNISSARE version 2.55 | Av Gycklarkonungen" + std::string(24, ' ') + "|";
  rows[1] = Macrons(80);
  rows[23] = " Slå in ditt VAL...";
  return rows;
}

inline MenuRows ReadingMenuRows() {
  MenuRows rows = MenuFrame();
  rows[2] = " MENY för att läsa historier";
  rows[3] = " " + Macrons(27);
  rows[4] = " Välj mellan:";
  rows[7] = " 1 - Det du.....";
  rows[9] = " 2 - Fräcka historier";
  rows[11] = " 3 - Dåliga historier";
  rows[13] = " 4 - Rim";
  rows[15] = " 5 - Information";
  rows[17] = " 6 - Lägga in nya historier";
  rows[20] = " 0 - SLUUUUUUUT!!!!";
  return rows;
}

inline MenuRows AddingMenuRows() {
  MenuRows rows = MenuFrame();
  rows[2] = " MENY för att lägga in nya historier";
  rows[3] = " " + Macrons(35);
  rows[6] = " Välj mellan:";
  rows[9] = " 1 - Det du.....";
  rows[11] = " 2 - Fräcka historier";
  rows[13] = " 3 - Dåliga historier";
  rows[15] = " 4 - Rim";
  rows[21] = " 0 - SLUUUUUUUT!!!!";
  return rows;
}

}  // namespace fnissare::expected
