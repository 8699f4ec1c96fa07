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

// Phrases that once stood in the shipped texts: English turns of phrase that fall flat in
// Swedish, and an information page that promised a cursor the line editor does not show.
TEST(ShippedTextsTest, NoPhraseOnceMendedComesBack) {
  struct Mended {
    const char* text;
    const char* phrase;
  };
  constexpr Mended kMended[] = {
      {"daliga.txt", "var på huset"},
      {"daliga.txt", "Helt utan dressing"},
      {"frackisa.txt", "betalat för sin"},
      {"frackisa.txt", "två böter"},
      {"rim.txt", "för första gången på år"},
      {"rim.txt", "Det där jag inte förstår"},
      {"rim.txt", "med damen och hatt"},
      {"rim.txt", "andas omkring"},
      {"det_du.txt", "Det du säger är du själv"},
      {"det_du.txt", "stället du letar.\n"},
      {"daliga.txt", "den skarpaste i lådan"},
      {"fnissare_inf.txt", "halvt"},
      {"fnissare_inf.txt", "avbryts programmet med en gång"},
  };
  for (const Mended& mended : kMended) {
    const std::filesystem::path path =
        std::filesystem::path(FNISSARE_SOURCE_DIR) / "stories" / mended.text;
    std::ifstream in(path, std::ios::binary);
    ASSERT_TRUE(in) << path;
    const std::string text(std::istreambuf_iterator<char>(in), {});
    EXPECT_EQ(text.find(mended.phrase), std::string::npos) << mended.text << ": " << mended.phrase;
  }
}

INSTANTIATE_TEST_SUITE_P(Stories, ShippedStoriesTest, testing::ValuesIn(kShipped),
                         [](const testing::TestParamInfo<Shipped>& info) {
                           std::string name = info.param.text;
                           return name.substr(0, name.find('.'));
                         });

}  // namespace
}  // namespace fnissare
