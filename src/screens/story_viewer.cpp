#include "screens/story_viewer.h"

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <vector>

#include "runtime/line_entry.h"
#include "screens/header_line.h"
#include "storage/story_file.h"
#include "storage/story_reader.h"
#include "storage/story_record.h"

namespace fnissare {
namespace {

// The records of the pages, read ahead in runs that grow while the keys that turn the pages
// are already there, so that a file paged through with them is read in few reads. A page shown
// after a wait for the user reads its record afresh: it shows the file as it is then, a record
// written meanwhile too, as reading one record a page always did.
class PageRecords {
 public:
  PageRecords(StoryFile& file, const Console& console, int64_t count)
      : file_(file), console_(console), count_(count) {}

  const StoryRecord& Record(int64_t n) {
    if (console_.user_waits() != user_waits_) {
      held_.clear();
      run_ = 1;
    }
    if (n >= first_ && n - first_ < static_cast<int64_t>(held_.size())) {
      return held_[static_cast<size_t>(n - first_)];
    }
    held_.resize(static_cast<size_t>(std::clamp<int64_t>(count_ - n + 1, 1, run_)));
    held_.resize(file_.readRecords(n, held_));
    first_ = n;
    user_waits_ = console_.user_waits();
    run_ = std::min(run_ * 2, static_cast<int64_t>(RecordRun::kLongestRun));
    return held_.front();
  }

 private:
  StoryFile& file_;
  const Console& console_;
  int64_t count_;
  std::vector<StoryRecord> held_;  // records first_, first_ + 1, ...
  int64_t first_ = 0;
  int64_t run_ = 1;
  uint64_t user_waits_ = 0;  // the console's count of user waits when held_ was read
};

}  // namespace

void StoryViewer(Console& console, Category category) {
  TextScreen& s = console.screen();
  StoryFile file;
  file.open(category.file_name);
  // The file is counted once, so stories added while the user reads show on the next visit.
  // The page number is a float, as it always was; a float holds every record number exactly.
  const auto count = static_cast<float>(file.recordCount());
  PageRecords records(file, console, static_cast<int64_t>(count));
  for (float page = 1; page <= count; page += 1) {
    s.SetColors(15, category.background);
    s.ClearScreen();
    PrintHeaderLine(s, category.reading_header, category.background);
    s.PrintText(SeparatorLine(), true);
    const StoryRecord& record = records.Record(static_cast<int64_t>(page));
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
