/*
 * Checks how a StoryRecord keeps its bytes: lines of 240 side by side, each written without
 * touching the others, and a two-byte mark at the very end that says whether the story goes on.
 * Both tests run a table of cases and first fill a fresh record with one byte, so that what a case
 * writes stands out from the rest.
 */
#include "storage/story_record.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace fnissare {
namespace {

TEST(StoryRecordTest, SetLineCutsAndFillsWithBlanksInItsOwnPlace) {
  struct Case {
    std::string text;
    std::string stored;
  };
  const Case cases[] = {
      {"", std::string(240, ' ')},
      {"abc", "abc" + std::string(237, ' ')},
      {std::string(240, 'x'), std::string(240, 'x')},
      {std::string(240, 'y') + "zz", std::string(240, 'y')},
      {std::string("a\0\x1A\r", 4), std::string("a\0\x1A\r", 4) + std::string(236, ' ')},
  };
  for (const Case& c : cases) {
    for (int index = 0; index < kLinesPerRecord; ++index) {
      StoryRecord record;
      // No case's text holds '#', so a byte written outside the line, or left unfilled within it,
      // shows below. For index 2 the line is bytes 480 to 719.
      record.bytes.fill('#');
      record.setLine(index, c.text);
      const std::string bytes(record.bytes.begin(), record.bytes.end());
      EXPECT_EQ(bytes.substr(index * kLineLength, kLineLength), c.stored) << index;
      EXPECT_EQ(bytes.substr(0, index * kLineLength), std::string(index * kLineLength, '#'));
      EXPECT_EQ(bytes.substr((index + 1) * kLineLength),
                std::string((kLinesPerRecord - index - 1) * kLineLength, '#'));
      const ConstStoryLine line = std::as_const(record).line(index);
      EXPECT_EQ(std::string(line.begin(), line.end()), c.stored);
    }
  }
}

// The packer marks a page that its story goes on from with 255, 0 as the record's last bytes;
// the next record is then no story of its own.
TEST(StoryRecordTest, GoesOnOnlyWithTheMarkAsTheLastTwoBytes) {
  struct Case {
    const char* what;
    // Offset of the bytes in a record of blanks. One byte early, the record ends in 255, 0, blank,
    // so its last two bytes are 0 and a blank.
    size_t at;
    std::string bytes;
    bool goes_on;
  };
  const Case cases[] = {
      {"the mark", kRecordLength - 2, std::string("\xFF\0", 2), true},
      {"reversed", kRecordLength - 2, std::string("\0\xFF", 2), false},
      {"255 twice", kRecordLength - 2, "\xFF\xFF", false},
      {"255 and a blank", kRecordLength - 2, "\xFF ", false},
      {"one byte early", kRecordLength - 3, std::string("\xFF\0", 2), false},
      {"at row 21's start", 20 * 80, std::string("\xFF\0", 2), false},
      {"holes only", 0, std::string(kRecordLength, '\0'), false},
  };
  for (const Case& c : cases) {
    StoryRecord record;
    record.bytes.fill(' ');
    std::copy(c.bytes.begin(), c.bytes.end(), record.bytes.begin() + c.at);
    EXPECT_EQ(record.goesOn(), c.goes_on) << c.what;
  }
}

}  // namespace
}  // namespace fnissare
