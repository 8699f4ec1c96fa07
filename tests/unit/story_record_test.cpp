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

}  // namespace
}  // namespace fnissare
