// Records back to the text of their stories.
#pragma once

#include <string>
#include <string_view>

namespace fnissare {

// Turns records into text as they come, joining the pages of a story that goes on.
class StoryUnpacker {
 public:
  // Appends the text of one whole record.
  void Record(std::string_view record, std::string& text);

 private:
  bool started_ = false;
  bool joining_ = false;
};

}  // namespace fnissare
