// Text the packer made comes back from its records exactly, and packs into the same records
// again: for every collection the packer's tests pack, and for the stories that ship.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "pack/story_pack.h"
#include "pack_fixture.h"

namespace fnissare {
namespace {

namespace fs = std::filesystem;

struct PackedCollection {
  std::string name;
  std::string text;
  PackOptions options;
};

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::vector<PackedCollection> Collections() {
  const std::string fixture = FixtureCollection("fix.txt").text;
  std::string tall = "Kort.\n%\n";
  for (int n = 1; n <= 30; ++n) tall += "rad " + std::to_string(n) + "\n";
  const std::string han = "Ett skämt.\n%\n\n一个人走进书店。\n他问：有没有关于怎么笑的书？\n";
  std::vector<PackedCollection> collections = {
      {"the fixture", fixture, {}},
      {"the fixture, stories of other scripts kept", fixture, {.keep_unreadable = true}},
      {"the fixture, unfit stories skipped", fixture, {.skip_unfit = true}},
      // As the end-to-end tests pack them.
      {"a wide row and a dash", "Ett – två.\n%\n" + std::string(90, 'x') + "\n", {}},
      {"a story over two pages", tall, {}},
      {"a story of Han characters", han, {}},
      {"a story of Han characters, kept", han, {.keep_unreadable = true}},
  };
  std::vector<fs::path> shipped;
  for (const auto& entry : fs::directory_iterator(fs::path(FNISSARE_SOURCE_DIR) / "stories")) {
    if (entry.path().extension() == ".txt") shipped.push_back(entry.path());
  }
  std::sort(shipped.begin(), shipped.end());
  for (const fs::path& path : shipped) {
    collections.push_back({path.filename().string(), ReadAll(path), {}});
    collections.push_back({path.filename().string() + ", strict", ReadAll(path), {.strict = true}});
  }
  return collections;
}

TEST(StoryRoundTripTest, TextToRecordsToTextToRecordsIsExact) {
  const std::vector<PackedCollection> collections = Collections();
  ASSERT_GT(collections.size(), 7u) << "no shipped stories found";
  for (const PackedCollection& c : collections) {
    SCOPED_TRACE(c.name);
    const PackResult first = PackStories(c.text, "in.txt", c.options);
    ASSERT_EQ(first.error, "");
    ASSERT_GT(first.packed, 0u);
    const std::string text = UnpackStories(first.records);

    // The text unpacked is what the pages show, which packs as it stands: nothing in it is
    // wrapped, transliterated, cleaned or left out again.
    const PackResult second = PackStories(text, "back.txt");
    ASSERT_EQ(second.error, "");
    EXPECT_EQ(second.records, first.records);
    EXPECT_EQ(UnpackStories(second.records), text);
    EXPECT_EQ(second.packed, first.packed);
    EXPECT_EQ(second.split, first.split);
    EXPECT_EQ(second.wrapped + second.transliterated + second.cleaned + second.left_out, 0u)
        << testing::PrintToString(second.notes);
  }
}

// The files go a piece at a time, which must join as the whole text in memory does.
TEST(StoryRoundTripTest, FilesRoundTripAsTextInMemoryDoes) {
  std::string pattern = (fs::temp_directory_path() / "story_roundtrip_XXXXXX").string();
  ASSERT_NE(mkdtemp(pattern.data()), nullptr);
  const fs::path dir = pattern;
  for (const PackedCollection& c : Collections()) {
    SCOPED_TRACE(c.name);
    std::ofstream(dir / "in.txt", std::ios::binary) << c.text;
    ASSERT_EQ(PackFile(dir / "in.txt", dir / "A.DAT", c.options), "");
    ASSERT_EQ(UnpackFile(dir / "A.DAT", dir / "back.txt"), "");
    ASSERT_EQ(PackFile(dir / "back.txt", dir / "B.DAT", {}), "");
    ASSERT_EQ(UnpackFile(dir / "B.DAT", dir / "again.txt"), "");

    const std::string records = PackStories(c.text, "in.txt", c.options).records;
    EXPECT_EQ(ReadAll(dir / "A.DAT"), records);
    EXPECT_EQ(ReadAll(dir / "B.DAT"), records);
    EXPECT_EQ(ReadAll(dir / "back.txt"), UnpackStories(records));
    EXPECT_EQ(ReadAll(dir / "again.txt"), ReadAll(dir / "back.txt"));
  }
  fs::remove_all(dir);
}

}  // namespace
}  // namespace fnissare
