// The one table `make bench` ends with: every figure beside its goal.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace fnissare::bench {

class GoalTable {
 public:
  // `met` is empty for a figure that is only reported.
  void Add(std::string figure, std::string measured, std::string goal, std::optional<bool> met);
  void Print() const;
  // Whether every figure with a goal meets it.
  bool AllMet() const;

 private:
  struct Row {
    std::string figure;
    std::string measured;
    std::string goal;
    std::optional<bool> met;
  };
  std::vector<Row> rows_;
};

// printf into a string.
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace fnissare::bench
