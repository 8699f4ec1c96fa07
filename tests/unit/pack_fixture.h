// The packer's fixture collection: one story for each thing the packer adapts, with the records
// and the report line each must give.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace fnissare {

struct FixtureStory {
  const char* what;
  std::string text;
  std::vector<std::string> records;  // empty when the story is left out
  std::string note;                  // after "FILE:LINE: story N: "; empty for none
  size_t note_line = 0;              // the note's line, counted from the story's first as 0
};

std::vector<FixtureStory> Fixture();

// The stories one after another, a blank story between each two.
struct Collection {
  std::string text;
  std::string records;
  std::vector<std::string> notes;  // as `file_name` gets them
};

Collection FixtureCollection(std::string_view file_name);

}  // namespace fnissare
