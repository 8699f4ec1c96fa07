#include "screens/story_entry.h"

#include "runtime/line_entry.h"
#include "screens/header_line.h"
#include "storage/story_file.h"
#include "storage/story_record.h"
#include "text/cp437.h"

namespace fnissare {

void StoryEntry(Console& console, Category category) {
  TextScreen& s = console.screen();
  s.SetColors(15, category.background);
  s.ClearScreen();
  PrintHeaderLine(s, *category.adding_header, category.background);
  s.PrintText(SeparatorLine(), true);
  StoryFile file;
  file.open(category.file_name);
  // The count itself is not used. Counting here makes a file that cannot be counted end the
  // program before the user types a story; the append counts again when it writes.
  [[maybe_unused]] const auto count = static_cast<float>(file.recordCount());
  StoryRecord record;
  for (int i = 0; i < kLinesPerRecord; ++i) {
    ReadLineIntoField(console, "Historia:"_cp437, record.line(i));
  }
  file.appendRecord(record);
  s.PrintText("", true);
  PressReturnPrompt(console, "Skriver in."_cp437);
  file.close();
}

}  // namespace fnissare
