// The page a record shows: 21 rows of 80 columns, and the bytes it acts on instead of showing.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

namespace fnissare {

// A page shows the seven 240-byte lines of a record as 21 rows of 80 columns.
inline constexpr size_t kPageColumns = 80;
inline constexpr size_t kPageRows = 21;
inline constexpr size_t kTabStop = 8;
// A story longer than this many pages is left out, which bounds what one story holds in memory.
inline constexpr size_t kMaxStoryRecords = 64;

// Whether a byte shows as its glyph on a page. The page acts on bytes 7, 9-13 and 28-31 (bell,
// line advances, cursor moves) instead of showing them; byte 0 marks a continued page.
constexpr bool ShowsOnPage(uint8_t byte) {
  constexpr std::array<uint8_t, 11> kHiddenBytes = {0, 7, 9, 10, 11, 12, 13, 28, 29, 30, 31};
  return std::find(kHiddenBytes.begin(), kHiddenBytes.end(), byte) == kHiddenBytes.end();
}

}  // namespace fnissare
