// A story's characters as its length is counted and its patterns matched: its pages joined, each
// run of blanks and line ends one gap, the note that the story goes on left out.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "storage/story_record.h"
#include "text/cp437.h"

namespace fnissare {

// Calls `on_character(byte, after_gap)` for each character of `page` that is not blank;
// `after_gap` tells whether blanks or a line end came before it since the last character.
// `gap` carries that across calls, so that the pages of one story run on as one text.
template <typename OnCharacter>
void ForEachCharacter(const StoryRecord& page, bool& gap, OnCharacter on_character) {
  constexpr size_t kRowWidth = 80;
  const size_t end = page.textEnd();
  for (size_t row = 0; row < end; row += kRowWidth) {
    gap = true;  // a row ends in a line end, and so does a page before the next
    const char* const last = page.bytes.data() + std::min(row + kRowWidth, end);
    for (const char* at = page.bytes.data() + row; at != last; ++at) {
      const auto byte = static_cast<uint8_t>(*at);
      if (LooksBlank(byte)) {
        gap = true;
      } else {
        on_character(byte, gap);
        gap = false;
      }
    }
  }
}

}  // namespace fnissare
