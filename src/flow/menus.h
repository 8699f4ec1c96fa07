// The reading menu and the adding menu, and the program from its titles to its end.
#pragma once

#include <string_view>

#include "runtime/console.h"
#include "runtime/program_end.h"

namespace fnissare {

// What the menus call the category of `key`, as its row shows it after "N - "; empty for a key
// of no category. Code page 437.
std::string_view ReadingMenuName(char key);

// Runs the whole program on a console and tells how it ended. Never throws ProgramEnd.
ProgramEnd RunProgram(Console& console);

// The menus alone (no titles); returns only by ending the program.
[[noreturn]] void RunMenus(Console& console);

}  // namespace fnissare
