// The stories that ship with the program, as `make` packs them from stories/.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "story_pack.h"

namespace fnissare {
namespace {

struct Shipped {
  const char* text;
  size_t at_least;  // stories a new user finds in the category
};

constexpr Shipped kShipped[] = {
    {"det_du.txt", 15}, {"frackisa.txt", 15},    {"daliga.txt", 15},
    {"rim.txt", 15},    {"fnissare_inf.txt", 4},
};

class ShippedStoriesTest : public testing::TestWithParam<Shipped> {};

void PrintTo(const Shipped& shipped, std::ostream* os) { *os << shipped.text; }

TEST_P(ShippedStoriesTest, EveryStoryFitsItsPage) {
  const std::filesystem::path path =
      std::filesystem::path(FNISSARE_SOURCE_DIR) / "stories" / GetParam().text;
  if (!std::filesystem::exists(path)) GTEST_SKIP() << path << " is not written yet";
  std::ifstream in(path, std::ios::binary);
  const std::string text(std::istreambuf_iterator<char>(in), {});

  const PackResult packed = PackStories(text, path.string());
  ASSERT_EQ(packed.error, "");
  EXPECT_EQ(packed.records.size() % (kPageRows * kPageColumns), 0u);
  EXPECT_EQ(packed.records.size() / (kPageRows * kPageColumns), packed.packed);
  EXPECT_GE(packed.packed, GetParam().at_least);

  // Read back off the records, each page shows its story row for row as the text has it.
  const SplitResult written = SplitStories(text, "");
  const SplitResult shown = SplitStories(UnpackStories(packed.records), "");
  ASSERT_EQ(shown.stories.size(), written.stories.size());
  for (size_t s = 0; s < written.stories.size(); ++s) {
    SCOPED_TRACE("story " + std::to_string(s + 1));
    EXPECT_LE(shown.stories[s].rows.size(), kPageRows);
    for (const std::u32string& row : shown.stories[s].rows) EXPECT_LE(row.size(), kPageColumns);
    EXPECT_EQ(shown.stories[s].rows, written.stories[s].rows);
  }
}

INSTANTIATE_TEST_SUITE_P(Stories, ShippedStoriesTest, testing::ValuesIn(kShipped),
                         [](const testing::TestParamInfo<Shipped>& info) {
                           std::string name = info.param.text;
                           return name.substr(0, name.find('.'));
                         });

}  // namespace
}  // namespace fnissare
