#include "screens/story_viewer.h"

#include <string_view>

#include "runtime/line_entry.h"
#include "screens/header_line.h"
#include "storage/story_file.h"
#include "storage/story_record.h"

namespace fnissare {

void StoryViewer(Console& console, Category category) {
  TextScreen& s = console.screen();
  StoryFile file;
  file.open(category.file_name);
  // Counted once: stories added meanwhile wait for the next visit. The pages count in single
  // precision, as they always did; exact for every record number a file can have.
  const auto count = static_cast<float>(file.recordCount());
  StoryRecord record;
  for (float page = 1; page <= count; page += 1) {
    s.SetColors(15, category.background);
    s.ClearScreen();
    PrintHeaderLine(s, category.reading_header, category.background);
    s.PrintText(SeparatorLine(), true);
    file.readRecord(static_cast<int64_t>(page), record);
    for (int i = 0; i < kLinesPerRecord; ++i) {
      const auto line = record.line(i);
      s.PrintText(std::string_view(line.data(), line.size()), i == kLinesPerRecord - 1);
    }
    PressReturnPrompt(console, category.viewer_prompt);
    s.ClearScreen();
  }
  file.close();
}

}  // namespace fnissare
