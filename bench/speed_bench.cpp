// Everything the program promises about speed, bytes and memory, each figure measured against a
// peer in the same run and printed beside its goal in one table.
#include <cstdio>
#include <cstdlib>
#include <exception>

#include "goal_table.h"
#include "program_runs.h"
#include "screen_changes.h"

int main(int argc, char** argv) {
  using namespace fnissare::bench;
  // The terminal the ncurses peer draws for, in the locale of the common case, for every run.
  setenv("TERM", "xterm-256color", 1);
  setenv("LC_ALL", "C.UTF-8", 1);
  unsetenv("COLORTERM");
  try {
    GoalTable table;
    AddProgramRunFigures(table, FNISSARE_PROGRAM);
    AddScreenChangeFigures(table, argc, argv);
    table.Print();
    if (!table.AllMet()) {
      std::fprintf(stderr, "speed_bench: a figure misses its goal\n");
      return 1;
    }
  } catch (const std::exception& error) {
    std::fprintf(stderr, "speed_bench: %s\n", error.what());
    return 1;
  }
  return 0;
}
