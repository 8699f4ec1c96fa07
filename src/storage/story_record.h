// One story as it lies in a story file: seven lines of 240 bytes end to end, nothing between.
#pragma once

#include <algorithm>
#include <array>
#include <cassert>
#include <cstddef>
#include <span>
#include <string_view>

namespace fnissare {

inline constexpr int kLineLength = 240;
inline constexpr int kLinesPerRecord = 7;
inline constexpr int kRecordLength = kLineLength * kLinesPerRecord;
static_assert(kRecordLength == 1680);

// The last two bytes of a page that a story goes on from; the record after it holds the rest.
inline constexpr std::string_view kContinuationMark{"\xFF\0", 2};
// What a page that goes on shows at the right of its last row, just before the mark, so that
// a reader knows there is more. It belongs to the page, not to the story's text.
inline constexpr std::string_view kGoesOnNote{"(forts.)"};
inline constexpr size_t kGoesOnNoteAt =
    kRecordLength - kContinuationMark.size() - kGoesOnNote.size();

// A line is always all 240 bytes; no byte value ends it.
using StoryLine = std::span<char, kLineLength>;
using ConstStoryLine = std::span<const char, kLineLength>;

struct StoryRecord {
  std::array<char, kRecordLength> bytes{};

  // index 0 to 6
  StoryLine line(int index) {
    assert(index >= 0 && index < kLinesPerRecord);
    return StoryLine(bytes.data() + index * kLineLength, kLineLength);
  }
  ConstStoryLine line(int index) const {
    assert(index >= 0 && index < kLinesPerRecord);
    return ConstStoryLine(bytes.data() + index * kLineLength, kLineLength);
  }

  // The stored form of typed text: cut after 240 bytes, filled with blanks.
  void setLine(int index, std::string_view text) {
    const StoryLine target = line(index);
    const size_t kept = std::min(text.size(), target.size());
    std::copy_n(text.begin(), kept, target.begin());
    std::fill(target.begin() + kept, target.end(), ' ');
  }

  // Whether the story on this page goes on in the next record.
  bool goesOn() const {
    return std::string_view(bytes.data(), bytes.size()).ends_with(kContinuationMark);
  }

  // Whether the page goes on and says so; files packed before the note was written lack it.
  bool showsGoesOnNote() const {
    return goesOn() &&
           std::string_view(bytes.data() + kGoesOnNoteAt, kGoesOnNote.size()) == kGoesOnNote;
  }

  // Where the story's text on this page ends: before the note, or else before the mark, on a
  // page that goes on; at the record's end on any other.
  size_t textEnd() const {
    if (showsGoesOnNote()) return kGoesOnNoteAt;
    return goesOn() ? bytes.size() - kContinuationMark.size() : bytes.size();
  }

  friend bool operator==(const StoryRecord&, const StoryRecord&) = default;
};

}  // namespace fnissare
