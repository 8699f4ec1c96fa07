// The built program itself, run as a user runs it: paging against cat to the same sink, the
// writes it makes a frame, and its peak memory for small and huge story files.
#pragma once

#include <filesystem>

#include "goal_table.h"

namespace fnissare::bench {

void AddProgramRunFigures(GoalTable& table, const std::filesystem::path& program);

}  // namespace fnissare::bench
