#include "pack/story_unpacker.h"

#include <algorithm>
#include <array>
#include <cstddef>

#include "pack/page_breaks.h"
#include "pack/page_shape.h"
#include "storage/story_record.h"
#include "text/cp437.h"

namespace fnissare {
namespace {

constexpr auto kRecordBytes = static_cast<size_t>(kRecordLength);

// Appends one record as text; a record that goes on keeps its blank rows, as they belong to
// the story between its pages, and loses the note that it goes on, which belongs to the page.
void AppendRecordText(std::string_view stored, std::string& text) {
  // Has no rows; said at once, as a device of zeros gives nothing else.
  static const std::string kZeroRecord(kRecordBytes, '\0');
  if (stored == kZeroRecord) return;
  StoryRecord page;
  std::copy_n(stored.begin(), kRecordBytes, page.bytes.begin());
  // Where the note covered unused rows it covered zeros, and blanks elsewhere; zeros trim as
  // blanks do and leave a blank row 21 a row.
  if (page.showsGoesOnNote()) {
    std::fill_n(page.bytes.begin() + kGoesOnNoteAt, kGoesOnNote.size(), '\0');
  }
  const std::string_view record(page.bytes.data(), page.bytes.size());
  const bool continued = page.goesOn();
  std::array<std::string_view, kPageRows> rows;
  size_t used = 0;
  for (size_t r = 0; r < kPageRows; ++r) {
    std::string_view row = record.substr(r * kPageColumns, kPageColumns);
    if (continued && r + 1 == kPageRows) row.remove_suffix(kContinuationMark.size());
    const bool padding = continued && row.find_first_not_of('\0') == std::string_view::npos;
    // Byte 0 looks blank on the page, so it trims like a blank.
    while (!row.empty() && (row.back() == ' ' || row.back() == '\0')) row.remove_suffix(1);
    rows[r] = row;
    if (continued ? !padding : !row.empty()) used = r + 1;
  }
  for (size_t r = 0; r < used; ++r) {
    for (char c : rows[r]) {
      AppendUtf8(text, c == '\0' ? U' ' : Cp437ToUnicode(static_cast<uint8_t>(c)));
    }
    // A row of a lone "%" would read back as the end of the story.
    if (rows[r] == "%") text += ' ';
    text += '\n';
  }
}

}  // namespace

void StoryUnpacker::Record(std::string_view record, std::string& text) {
  if (started_ && !joining_) text += "%\n";
  started_ = true;
  AppendRecordText(record, text);
  joining_ = IsContinued(record);
}

}  // namespace fnissare
