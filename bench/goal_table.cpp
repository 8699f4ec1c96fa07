/*
 * Collects rows of text in the order they are added and prints them once as an aligned table,
 * since the column widths are known only when the last row is in.
 */
#include "goal_table.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

namespace fnissare::bench {

void GoalTable::Add(std::string figure, std::string measured, std::string goal,
                    std::optional<bool> met) {
  rows_.push_back(Row{std::move(figure), std::move(measured), std::move(goal), met});
}

void GoalTable::Print() const {
  // The starting widths are the lengths of the headings "figure", "measured" and "goal", so an
  // empty table still lines up.
  size_t figure_width = 6;
  size_t measured_width = 8;
  size_t goal_width = 4;
  for (const Row& row : rows_) {
    figure_width = std::max(figure_width, row.figure.size());
    measured_width = std::max(measured_width, row.measured.size());
    goal_width = std::max(goal_width, row.goal.size());
  }
  const auto line = [&](const std::string& figure, const std::string& measured,
                        const std::string& goal, const char* met) {
    std::printf("%-*s | %-*s | %-*s | %s\n", static_cast<int>(figure_width), figure.c_str(),
                static_cast<int>(measured_width), measured.c_str(), static_cast<int>(goal_width),
                goal.c_str(), met);
  };
  line("figure", "measured", "goal", "met");
  std::printf("%s\n", std::string(figure_width + measured_width + goal_width + 15, '-').c_str());
  for (const Row& row : rows_) {
    // `!row.met` asks whether a verdict is there at all, not whether it is false.
    line(row.figure, row.measured, row.goal, !row.met ? "-" : *row.met ? "yes" : "NO");
  }
  std::fflush(stdout);
}

bool GoalTable::AllMet() const {
  // An empty `met` does not equal false, so figures only reported never count as missed; a table
  // without rows gives true.
  return std::none_of(rows_.begin(), rows_.end(), [](const Row& row) { return row.met == false; });
}

std::string Format(const char* format, ...) {
  char text[512];
  va_list args;
  va_start(args, format);
  // Cuts the result at 511 characters.
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  return text;
}

}  // namespace fnissare::bench
