// The stories that ship with the program, as `make` packs them from stories/.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "pack/page_shape.h"
#include "pack/story_pack.h"

namespace fnissare {
namespace {

struct Shipped {
  const char* text;
  size_t at_least;  // stories a new user finds in the category
};

constexpr Shipped kShipped[] = {
    {"det_du.txt", 50}, {"frackisa.txt", 50},    {"daliga.txt", 50},
    {"rim.txt", 50},    {"fnissare_inf.txt", 4},
};

class ShippedStoriesTest : public testing::TestWithParam<Shipped> {};

void PrintTo(const Shipped& shipped, std::ostream* os) { *os << shipped.text; }

std::filesystem::path ShippedPath(const char* text) {
  return std::filesystem::path(FNISSARE_SOURCE_DIR) / "stories" / text;
}

// The text, or none when it is not there.
std::optional<std::string> ReadShipped(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST_P(ShippedStoriesTest, EveryStoryFitsItsPage) {
  const std::filesystem::path path = ShippedPath(GetParam().text);
  const std::optional<std::string> read = ReadShipped(path);
  if (!read) GTEST_SKIP() << path << " is not written yet";
  const std::string& text = *read;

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
    // The last row of a page stays blank, so that the prompt below it stands apart.
    EXPECT_LT(shown.stories[s].rows.size(), kPageRows);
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
      {"rim.txt", "KAN NI HÖRA"},
      {"fnissare_inf.txt", "sidan av dig"},
      {"fnissare_inf.txt", "fil av poster"},
      {"fnissare_inf.txt", "halvt"},
      {"fnissare_inf.txt", "avbryts programmet med en gång"},
      {"frackisa.txt", "Det kommer det för dig"},
      {"frackisa.txt", "bakgrundsbild"},
      {"frackisa.txt", "Vad säger man då?"},
      {"frackisa.txt", "pratar flytande"},
      {"det_du.txt", "för halstabletten att"},
      {"daliga.txt", "helst och ser"},
      {"det_du.txt", "Den riktiga du"},
      {"det_du.txt", "Den är ett prov"},
      {"det_du.txt", "sparat ihop till den"},
      {"frackisa.txt", "Kypare!"},
      {"frackisa.txt", "stoppade er"},
      {"daliga.txt", "grisetur"},
      {"daliga.txt", "Doktorn, doktorn"},
      {"rim.txt", "ner för en trappa"},
      {"rim.txt", "i ur och i skur"},
      {"rim.txt", "Eller... vänta bara"},
  };
  for (const Mended& mended : kMended) {
    const std::optional<std::string> text = ReadShipped(ShippedPath(mended.text));
    ASSERT_TRUE(text) << mended.text;
    EXPECT_EQ(text->find(mended.phrase), std::string::npos) << mended.text << ": " << mended.phrase;
  }
}

bool IsSmallLetter(char32_t c) {
  return (c >= U'a' && c <= U'z') || c == U'å' || c == U'ä' || c == U'ö' || c == U'é';
}

// A sentence that ends at the end of a row has the next one begin with a capital.
TEST_P(ShippedStoriesTest, NoRowAfterAFullStopBeginsSmall) {
  const std::optional<std::string> text = ReadShipped(ShippedPath(GetParam().text));
  if (!text) GTEST_SKIP() << GetParam().text << " is not written yet";
  const SplitResult written = SplitStories(*text, "");
  ASSERT_EQ(written.error, "");
  for (const TextStory& story : written.stories) {
    for (size_t r = 1; r < story.rows.size(); ++r) {
      const std::u32string& before = story.rows[r - 1];
      const std::u32string& row = story.rows[r];
      if (before.empty() || row.empty()) continue;
      const bool ends_sentence =
          before.back() == U'.' || before.back() == U'!' || before.back() == U'?';
      EXPECT_FALSE(ends_sentence && IsSmallLetter(row.front()))
          << GetParam().text << ":" << story.first_line + r << " begins small after a full stop";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Stories, ShippedStoriesTest, testing::ValuesIn(kShipped),
                         [](const testing::TestParamInfo<Shipped>& info) {
                           std::string name = info.param.text;
                           return name.substr(0, name.find('.'));
                         });

}  // namespace
}  // namespace fnissare
