// --story with --short, --long, --length and --which against the built program: only stories
// of the size asked for, each as likely, the file they came from, and the note that a page goes
// on never printed.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "redirected_run.h"
#include "story_files.h"
#include "temp_dir.h"
#include "test_locale.h"

namespace fnissare::e2e {
namespace {

// A stored story whose page goes on in the next record, showing the note as the packer does.
std::string GoingOn(std::string story) {
  story.replace(kStoredStorySize - 10, 10, std::string("(forts.)\xFF\0", 10));
  return story;
}

// The program in `dir` in a UTF-8 locale, or as `env` says.
RedirectedResult RunStory(const TempDir& dir, const std::vector<std::string>& args,
                          const std::map<std::string, std::string>& env = {}) {
  RedirectedOptions options = ProgramRedirected(dir, "");
  options.child.argv.insert(options.child.argv.end(), args.begin(), args.end());
  options.child.env["LC_ALL"] = "C.UTF-8";
  for (const auto& [name, value] : env) options.child.env[name] = value;
  return RunRedirected(options);
}

// RIM.DAT: stories of 17 characters, 153 over two pages (162 were the note counted), 202, and
// 203 over two pages of 101. DET_DU.DAT: 3 and 303.
class StoryChoiceTest : public testing::Test {
 protected:
  void SetUp() override {
    dir_.WriteFile(
        "RIM.DAT",
        StoredStory({Cp437("En kort historia.")}) + GoingOn(StoredStory({std::string(76, 'p')})) +
            StoredStory({std::string(76, 'q')}) + StoredStory({std::string(200, 'x')}) +
            GoingOn(StoredStory({std::string(100, 'l')})) + StoredStory({std::string(100, 'm')}));
    dir_.WriteFile("DET_DU.DAT", StoredStory({"Du!"}) +
                                     StoredStory({std::string(240, 'z'), std::string(60, 'z')}));
  }

  std::map<std::string, std::string> Bytes() const {
    std::map<std::string, std::string> bytes;
    for (const std::string& name : dir_.FileNames()) bytes[name] = *dir_.ReadFile(name);
    return bytes;
  }

  static std::string Rows(char c, std::vector<int> widths) {
    std::string text;
    for (const int width : widths) text += std::string(width, c) + "\n";
    return text;
  }

  TempDir dir_;
  const std::string short_rim_ = "En kort historia.\n";
  const std::string split_short_ = Rows('p', {76}) + "\n" + Rows('q', {76});
  const std::string long_rim_ = Rows('x', {80, 80, 40});
  const std::string split_long_ = Rows('l', {80, 20}) + "\n" + Rows('m', {80, 20});
  const std::string short_du_ = "Du!\n";
  const std::string long_du_ = Rows('z', {80, 80, 80, 60});
};

// Works without the new options: --story as it is.
TEST_F(StoryChoiceTest, TheNoteThatAPageGoesOnIsNeverPrinted) {
  const std::set<std::string> stories = {short_rim_, split_short_, long_rim_, split_long_};
  std::set<std::string> seen;
  for (int run = 0; run < 80 && seen.size() < stories.size(); ++run) {
    const RedirectedResult result = RunStory(dir_, {"--story", "4"});
    ASSERT_TRUE(result.status.ExitedWith(0)) << result.status << result.errors;
    ASSERT_TRUE(stories.contains(result.output)) << result.output;
    seen.insert(result.output);
  }
  EXPECT_EQ(seen, stories);
}

struct ChoiceCase {
  std::vector<std::string> args;
  std::string which;                 // the lines before the story
  std::vector<std::string> stories;  // names of the fixture's stories that may come
};

TEST_F(StoryChoiceTest, EachOptionPicksOnlyAmongItsStories) {
  const std::map<std::string, std::string> story = {
      {"short_rim", short_rim_},   {"split_short", split_short_}, {"long_rim", long_rim_},
      {"split_long", split_long_}, {"short_du", short_du_},       {"long_du", long_du_}};
  const ChoiceCase cases[] = {
      {{"--story", "14", "--short"}, "", {"short_rim", "split_short", "short_du"}},
      {{"--story", "-s"}, "", {"short_rim", "split_short", "short_du"}},
      {{"--story", "14", "--long"}, "", {"long_rim", "split_long", "long_du"}},
      {{"--story", "41", "-l"}, "", {"long_rim", "split_long", "long_du"}},
      {{"--story", "4", "--short", "--length", "152"}, "", {"short_rim"}},
      {{"--story", "4", "-n", "153", "-s"}, "", {"short_rim", "split_short"}},
      {{"--story", "4", "--long", "-n", "202"}, "", {"split_long"}},
      {{"--story", "1", "--which"}, "(DET_DU.DAT)\n%\n", {"short_du", "long_du"}},
      {{"--story", "1", "--long", "--which"}, "(DET_DU.DAT)\n%\n", {"long_du"}},
      {{"--story", "4", "-s", "-n", "17", "--which"}, "(RIM.DAT)\n%\n", {"short_rim"}},
  };
  const std::map<std::string, std::string> before = Bytes();
  for (const ChoiceCase& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    std::set<std::string> expected;
    for (const std::string& name : c.stories) expected.insert(c.which + story.at(name));
    std::set<std::string> seen;
    for (int run = 0; run < 40 && seen.size() < expected.size(); ++run) {
      const RedirectedResult result = RunStory(dir_, c.args);
      ASSERT_TRUE(result.status.ExitedWith(0)) << result.status << result.errors;
      ASSERT_EQ(result.errors, "");
      ASSERT_TRUE(expected.contains(result.output)) << result.output;
      seen.insert(result.output);
    }
    EXPECT_EQ(seen, expected);
  }
  EXPECT_EQ(Bytes(), before);
}

// Over many runs --short never prints a long story nor --long a short one, and each of the
// three that qualify comes about a third of the time. Fair, a story comes B times in 150 runs,
// B binomial with mean 50; Hoeffding's bound over the three gives the chance that any is 45
// or more off, computed below: under 1e-10.
TEST_F(StoryChoiceTest, ShortAndLongNeverPrintAStoryOfTheOtherKind) {
  constexpr int kRuns = 150;
  constexpr double kSlack = 45;
  ASSERT_LT(2 * 3 * std::exp(-2 * kSlack * kSlack / kRuns), 1e-10);
  const std::set<std::string> short_ones = {short_rim_, split_short_, short_du_};
  const std::set<std::string> long_ones = {long_rim_, split_long_, long_du_};
  for (const bool short_asked : {true, false}) {
    SCOPED_TRACE(short_asked ? "--short" : "--long");
    const std::set<std::string>& asked = short_asked ? short_ones : long_ones;
    std::map<std::string, int> seen;
    for (int run = 0; run < kRuns; ++run) {
      const RedirectedResult result =
          RunStory(dir_, {"--story", short_asked ? "--short" : "--long"});
      ASSERT_TRUE(result.status.ExitedWith(0)) << result.status << result.errors;
      ASSERT_TRUE(asked.contains(result.output)) << result.output;
      ++seen[result.output];
    }
    for (const std::string& story : asked) EXPECT_NEAR(seen[story], kRuns / 3.0, kSlack) << story;
  }
}

TEST_F(StoryChoiceTest, NoStoryOfTheSizeEndsWithStatusOneAndALine) {
  struct Case {
    std::vector<std::string> args;
    const char* error;
  };
  const Case cases[] = {
      {{"--story", "4", "--short", "--length", "16"},
       "fnissare: RIM.DAT har ingen historia på högst 16 tecken\n"},
      {{"--story", "--long", "-n", "303"},
       "fnissare: det finns ingen historia på mer än 303 tecken\n"},
      {{"--story", "14", "-l", "-n", "2147483647", "--which"},
       "fnissare: det finns ingen historia på mer än 2147483647 tecken av de sorterna\n"},
  };
  const std::map<std::string, std::string> before = Bytes();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    const RedirectedResult result = RunStory(dir_, c.args);
    EXPECT_TRUE(result.status.ExitedWith(1)) << result.status;
    EXPECT_EQ(result.output, "");
    EXPECT_EQ(result.errors, c.error);
  }
  EXPECT_EQ(Bytes(), before);
}

TEST(StoryChoiceNameTest, WhichNamesTheFileInTheLocalesCodeset) {
  TempDir dir;
  dir.WriteFile("DÅLIGA.DAT", StoredStory({Cp437("Så dåligt.")}));
  const RedirectedResult utf8 = RunStory(dir, {"--story", "3", "--which"});
  ASSERT_TRUE(utf8.status.ExitedWith(0)) << utf8.status << utf8.errors;
  EXPECT_EQ(utf8.output, "(DÅLIGA.DAT)\n%\nSå dåligt.\n");
  const std::optional<std::string> locales = MakeSwedishLatin1Locale(dir);
  if (!locales) GTEST_SKIP() << "no ISO-8859-1 locale can be made here";
  const RedirectedResult latin1 = RunStory(dir, {"--story", "3", "--which"},
                                           {{"LOCPATH", *locales}, {"LC_ALL", kSwedishLatin1}});
  ASSERT_TRUE(latin1.status.ExitedWith(0)) << latin1.status << latin1.errors;
  EXPECT_EQ(latin1.output, "(D\xC5LIGA.DAT)\n%\nS\xE5 d\xE5ligt.\n");
}

// A terabyte of holes reads as empty pages, none of them a story: without a story it says so,
// and a story far inside it comes at once, where reading the holes through would take hours.
TEST(StoryChoiceHugeTest, HolesOfATerabyteArePassedOver) {
  TempDir dir;
  dir.WriteFile("DET_DU.DAT", "");
  const std::string file = dir.PathOf("DET_DU.DAT");
  ASSERT_EQ(::truncate(file.c_str(), off_t{1} << 40), 0);
  const RedirectedResult none = RunStory(dir, {"--story", "1", "--short", "--which"});
  EXPECT_TRUE(none.status.ExitedWith(1)) << none.status;
  EXPECT_EQ(none.output, "");
  EXPECT_EQ(none.errors, "fnissare: DET_DU.DAT har inga historier\n");
  {
    std::fstream bytes(file, std::ios::binary | std::ios::in | std::ios::out);
    bytes.seekp(off_t{400000000} * kStoredStorySize);
    bytes << StoredStory({"Ensam i en terabyte."});
  }
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--story", "1", "--short", "--which"},
        std::vector<std::string>{"--story", "--long", "-n", "5", "--which"}}) {
    const RedirectedResult found = RunStory(dir, args);
    EXPECT_TRUE(found.status.ExitedWith(0)) << found.status << found.errors;
    EXPECT_EQ(found.output, "(DET_DU.DAT)\n%\nEnsam i en terabyte.\n");
  }
}

}  // namespace
}  // namespace fnissare::e2e
