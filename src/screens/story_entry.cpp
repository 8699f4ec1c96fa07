#include "screens/story_entry.h"

#include "runtime/line_entry.h"
#include "screens/header_line.h"
#include "storage/story_file.h"
#include "storage/story_record.h"

namespace fnissare {

void StoryEntry(Console& console, Category category) {
  TextScreen& s = console.screen();
  s.SetColors(15, category.background);
  s.ClearScreen();
  PrintHeaderLine(s, *category.adding_header, category.background);
  s.PrintText(SeparatorLine(), true);
  StoryFile file;
  file.open(category.file_name);
  // The count of this moment is kept for the record; the append itself places the story
  // after whatever whole records the file holds when it is written.
  [[maybe_unused]] const auto count = static_cast<float>(file.recordCount());
  StoryRecord record;
  for (int i = 0; i < kLinesPerRecord; ++i) ReadLineIntoField(console, "Historia:", record.line(i));
  file.appendRecord(record);
  s.PrintText("", true);
  PressReturnPrompt(console, "Skriver in.");
  file.close();
}

}  // namespace fnissare
