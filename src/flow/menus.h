// The reading menu and the adding menu, and the program from its titles to its end.
#pragma once

#include <string_view>

#include "runtime/console.h"
#include "runtime/program_end.h"

namespace fnissare {

// What the reading menu calls the category of `key` ('1' to '5'), as its row shows it after
// "N - ". Code page 437.
std::string_view ReadingMenuName(char key);

// Runs the whole program on a console and tells how it ended. Never throws ProgramEnd.
ProgramEnd RunProgram(Console& console);

// The menus alone (no titles); returns only by ending the program.
[[noreturn]] void RunMenus(Console& console);

}  // namespace fnissare
