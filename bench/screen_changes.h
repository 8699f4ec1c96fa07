// What a screen change costs: our renderer's bytes and CPU time against ncurses on the same
// frames of the program's own screens, and the bytes against a floor no renderer can beat.
#pragma once

#include "goal_table.h"

namespace fnissare::bench {

// Adds the byte and CPU rows; the command line filters the timed benchmarks as usual.
void AddScreenChangeFigures(GoalTable& table, int argc, char** argv);

}  // namespace fnissare::bench
