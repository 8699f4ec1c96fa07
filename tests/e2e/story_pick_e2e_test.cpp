// --story --today and --story --fresh against the built program: the story of the day under a
// clock that stands still, and rounds in which no story comes twice, kept for the user in a
// small state file that several runs at once share and that may be missing or broken.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "redirected_run.h"
#include "story_files.h"
#include "temp_dir.h"

namespace fnissare::e2e {
namespace {

namespace fs = std::filesystem;

// Noon of 2 January 2026 in Stockholm, the first day of a round of five stories.
constexpr long kNoonOfTheSecond = 1767351600;
constexpr long kDay = 86400;

void Write(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

std::string Read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string Rhyme(int n) { return "Rim nummer " + std::to_string(n) + "."; }

class StoryPickTest : public testing::Test {
 protected:
  void SetUp() override {
    std::string rhymes;
    for (int n = 1; n <= 5; ++n) rhymes += StoredStory({Rhyme(n)});
    rhymes += StoredStory({std::string(200, 'x')});  // the one long story
    stories_.WriteFile("RIM.DAT", rhymes);
    stories_.WriteFile("DET_DU.DAT", StoredStory({"Du!"}));
  }

  RedirectedResult Run(const std::vector<std::string>& args,
                       const std::map<std::string, std::optional<std::string>>& env = {},
                       const std::function<void(ChildCommand&)>& adjust = {}) const {
    RedirectedOptions options = ProgramRedirected(stories_, "");
    options.child.argv.insert(options.child.argv.end(), args.begin(), args.end());
    options.child.env["LC_ALL"] = "C.UTF-8";
    options.child.env["TZ"] = "CET-1";
    options.child.env["XDG_STATE_HOME"] = state_.path();
    for (const auto& [name, value] : env) options.child.env[name] = value;
    if (adjust) adjust(options.child);
    return RunRedirected(options);
  }

  // A story of the day at `clock`, checked to be one of RIM.DAT's.
  std::string Today(long clock, const std::vector<std::string>& more = {}) const {
    std::vector<std::string> args = {"--story", "4", "--today"};
    args.insert(args.end(), more.begin(), more.end());
    const RedirectedResult result = Run(args, {{"FNISSARE_TEST_CLOCK", std::to_string(clock)}});
    EXPECT_TRUE(result.status.ExitedWith(0)) << result.status << result.errors;
    EXPECT_EQ(result.errors, "");
    return result.output;
  }

  // One --fresh run of the rhymes, with what it said on standard error.
  RedirectedResult Fresh(const std::vector<std::string>& more = {}) const {
    std::vector<std::string> args = {"--story", "4", "--fresh"};
    args.insert(args.end(), more.begin(), more.end());
    RedirectedResult result = Run(args);
    EXPECT_TRUE(result.status.ExitedWith(0)) << result.status << result.errors;
    return result;
  }

  // The state file this folder's rhymes are kept in, once a run has written it.
  std::optional<std::string> StateFile() const {
    const fs::path folder = fs::path(state_.path()) / "fnissare";
    if (!fs::is_directory(folder)) return std::nullopt;
    for (const auto& entry : fs::directory_iterator(folder)) {
      if (entry.path().extension() == ".shown") return entry.path().string();
    }
    return std::nullopt;
  }

  std::set<std::string> ShortRhymes() const {
    std::set<std::string> all;
    for (int n = 1; n <= 5; ++n) all.insert(Rhyme(n) + "\n");
    return all;
  }

  TempDir stories_;
  TempDir state_;
};

// A week under a clock that stands still: one story all day, from a second after midnight to a
// second before the next, another the day after, and every story of the five that -s leaves
// once in the five days of a round.
TEST_F(StoryPickTest, TodayGivesOneStoryAllDayAndAnotherTheNextDay) {
  std::vector<std::string> week;
  for (int day = 0; day < 7; ++day) {
    const long midnight = kNoonOfTheSecond - 12 * 3600 + day * kDay;
    const std::string story = Today(midnight + 1, {"-s"});
    EXPECT_EQ(Today(kNoonOfTheSecond + day * kDay, {"-s"}), story) << "day " << day;
    EXPECT_EQ(Today(midnight + kDay - 1, {"--short"}), story) << "day " << day;
    ASSERT_TRUE(ShortRhymes().contains(story)) << story;
    if (!week.empty()) {
      EXPECT_NE(story, week.back()) << "day " << day;
    }
    week.push_back(story);
  }
  EXPECT_EQ(std::set<std::string>(week.begin(), week.begin() + 5), ShortRhymes());
  // Nothing is kept between runs.
  EXPECT_FALSE(fs::exists(fs::path(state_.path()) / "fnissare"));
}

// The pick is the story files' and the date's only: a copy elsewhere, its holes filled, picks
// the same; the local date counts, not the one in Greenwich.
TEST_F(StoryPickTest, TodayIsTheSameWhereverTheFilesAreTheSame) {
  TempDir copy;
  copy.WriteFile("RIM.DAT", *stories_.ReadFile("RIM.DAT"));
  copy.WriteFile("DET_DU.DAT", *stories_.ReadFile("DET_DU.DAT"));
  for (int day = 0; day < 7; ++day) {
    const long clock = kNoonOfTheSecond + day * kDay;
    RedirectedOptions options = ProgramRedirected(copy, "");
    options.child.argv.insert(options.child.argv.end(), {"--story", "4", "--today"});
    options.child.env["LC_ALL"] = "C.UTF-8";
    options.child.env["TZ"] = "CET-1";
    options.child.env["FNISSARE_TEST_CLOCK"] = std::to_string(clock);
    EXPECT_EQ(RunRedirected(options).output, Today(clock)) << "day " << day;
  }
  // Half past eleven at night in Greenwich is half past midnight of the next day here.
  const long late = kNoonOfTheSecond + 12 * 3600 + 1800;
  EXPECT_EQ(Run({"--story", "4", "--today", "-s"},
                {{"FNISSARE_TEST_CLOCK", std::to_string(late)}, {"TZ", "UTC0"}})
                .output,
            Today(kNoonOfTheSecond, {"-s"}));
  EXPECT_EQ(Today(late, {"-s"}), Today(kNoonOfTheSecond + kDay, {"-s"}));
}

// Every rhyme once, then a new round that begins with another than the one shown last; the
// first run says once that nothing was kept yet, and the state is the user's only.
TEST_F(StoryPickTest, FreshShowsEveryStoryOnceARound) {
  std::set<std::string> all = ShortRhymes();
  all.insert(std::string(80, 'x') + "\n" + std::string(80, 'x') + "\n" + std::string(40, 'x') +
             "\n");
  std::string last;
  for (int round = 0; round < 3; ++round) {
    std::set<std::string> seen;
    for (size_t run = 0; run < all.size(); ++run) {
      const RedirectedResult result = Fresh();
      const bool first = round == 0 && run == 0;
      EXPECT_EQ(result.errors.find("fnissare: ny omgång") == 0, first) << result.errors;
      if (!first) {
        EXPECT_EQ(result.errors, "");
      }
      ASSERT_TRUE(all.contains(result.output)) << result.output;
      EXPECT_TRUE(seen.insert(result.output).second) << "twice in a round: " << result.output;
      if (run == 0) {
        EXPECT_NE(result.output, last);
      }
      last = result.output;
    }
    EXPECT_EQ(seen, all);
  }
  // Folder and file only the user may use, whatever the umask gives others.
  const std::optional<std::string> file = StateFile();
  ASSERT_TRUE(file);
  struct stat status {};
  ASSERT_EQ(stat(fs::path(*file).parent_path().c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0700u);
  ASSERT_EQ(stat(file->c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0600u);
  EXPECT_LT(status.st_size, 200);
}

// Where there is no story to pick, no round begins: the run says only why, every time, and
// keeps no state.
TEST_F(StoryPickTest, FreshWithNoStoryToPickSaysOnlyThat) {
  stories_.WriteFile("DET_DU.DAT", std::string(1680, ' '));
  const struct {
    std::vector<std::string> args;
    std::string errors;
  } cases[] = {
      {{"--story", "1", "--fresh"}, "fnissare: DET_DU.DAT har inga historier\n"},
      {{"--story", "4", "--fresh", "-s", "-n", "5"},
       "fnissare: RIM.DAT har ingen historia på högst 5 tecken\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    for (int run = 0; run < 2; ++run) {
      const RedirectedResult result = Run(c.args);
      EXPECT_TRUE(result.status.ExitedWith(1)) << result.status;
      EXPECT_EQ(result.output, "");
      EXPECT_EQ(result.errors, c.errors);
    }
  }
  EXPECT_FALSE(StateFile());
}

// -s keeps a round of its own stories; stories appended to the file join those not yet shown.
TEST_F(StoryPickTest, FreshTakesStoriesAddedAsUnseen) {
  std::set<std::string> seen;
  for (int run = 0; run < 3; ++run) seen.insert(Fresh({"-s"}).output);
  ASSERT_EQ(seen.size(), 3u);
  stories_.WriteFile(
      "RIM.DAT", *stories_.ReadFile("RIM.DAT") + StoredStory({Rhyme(6)}) + StoredStory({Rhyme(7)}));
  std::set<std::string> rest = ShortRhymes();
  rest.insert({Rhyme(6) + "\n", Rhyme(7) + "\n"});
  for (const std::string& story : seen) rest.erase(story);
  std::set<std::string> after;
  for (size_t run = 0; run < rest.size(); ++run) {
    const RedirectedResult result = Fresh({"--short"});
    EXPECT_EQ(result.errors, "");
    after.insert(result.output);
  }
  EXPECT_EQ(after, rest);
}

// Runs at the same moment, as shells started together: no story twice, and none of their
// showings lost, so that the runs after them show exactly the stories left.
TEST_F(StoryPickTest, FreshRunsAtTheSameTimeNeverRepeatNorLoseAShowing) {
  constexpr int kStories = 24;
  constexpr int kTogether = 16;
  std::string rhymes;
  std::set<std::string> all;
  for (int n = 1; n <= kStories; ++n) {
    rhymes += StoredStory({Rhyme(n)});
    all.insert(Rhyme(n) + "\n");
  }
  stories_.WriteFile("RIM.DAT", rhymes);
  for (int trial = 0; trial < 3; ++trial) {
    SCOPED_TRACE("trial " + std::to_string(trial));
    fs::remove_all(state_.PathOf("fnissare"));
    // The state is there before the race, then a round's showings come from all at once and
    // the rest of the round from runs one after the other.
    std::vector<RedirectedResult> results(1, Fresh());
    results.resize(1 + kTogether);
    std::vector<std::thread> runs;
    for (int i = 1; i <= kTogether; ++i) {
      runs.emplace_back([&, i] { results[i] = Run({"--story", "4", "--fresh"}); });
    }
    for (std::thread& run : runs) run.join();
    while (results.size() < kStories) results.push_back(Fresh());
    std::multiset<std::string> shown;
    for (const RedirectedResult& result : results) {
      ASSERT_TRUE(result.status.ExitedWith(0)) << result.status << result.errors;
      shown.insert(result.output);
    }
    for (const std::string& story : all) EXPECT_EQ(shown.count(story), 1u) << story;
  }
}

struct BrokenCase {
  const char* name;
  std::function<void(const std::string& state, const TempDir& other)> spoil;
  const char* said;  // what the one line says after "fnissare: ny omgång av historier, "
  int lines = 1;     // a folder in the file's place cannot be replaced either, and says so
  bool needs_root = false;
};

void PrintTo(const BrokenCase& c, std::ostream* out) { *out << c.name; }

class BrokenStateTest : public StoryPickTest, public testing::WithParamInterface<BrokenCase> {};

const BrokenCase kBrokenCases[] = {
    {"Missing", [](const std::string& state, const TempDir&) { fs::remove(state); },
     "inget sparat"},
    {"Empty", [](const std::string& state, const TempDir&) { Write(state, ""); },
     "det som sparats"},
    {"Garbage", [](const std::string& state, const TempDir&) { Write(state, "hej hopp\n"); },
     "det som sparats"},
    {"CutShort",
     [](const std::string& state, const TempDir&) {
       fs::resize_file(state, fs::file_size(state) - 1);
     },
     "det som sparats"},
    {"OneBitChanged",
     [](const std::string& state, const TempDir&) {
       std::string bytes = Read(state);
       bytes[bytes.size() - 9] ^= 1;  // a story of the bits, before the checksum
       Write(state, bytes);
     },
     "det som sparats"},
    {"AnotherFolders",
     [](const std::string& state, const TempDir& other) {
       fs::copy_file(other.path() + "/state", state, fs::copy_options::overwrite_existing);
     },
     "det som sparats gäller en annan mapp"},
    {"AnotherUsers",
     [](const std::string& state, const TempDir&) {
       ASSERT_EQ(chown(state.c_str(), 65534, 65534), 0);
     },
     "det som sparats är en annan användares", 1, true},
    {"AFolderInItsPlace",
     [](const std::string& state, const TempDir&) {
       fs::remove(state);
       fs::create_directory(state);
     },
     "kan inte läsa", 2},
};

// Whatever became of the state file, the run shows a story, says so in one line, and leaves a
// state that the next run takes without a word.
TEST_P(BrokenStateTest, StartsANewRoundWithOneLine) {
  if (GetParam().needs_root && geteuid() != 0) GTEST_SKIP() << "a file of another user needs root";
  ASSERT_EQ(Fresh().output.empty(), false);
  const std::optional<std::string> state = StateFile();
  ASSERT_TRUE(state);
  // A state file written for the stories of another folder.
  TempDir other;
  {
    RedirectedOptions options = ProgramRedirected(other, "");
    other.WriteFile("RIM.DAT", *stories_.ReadFile("RIM.DAT"));
    TempDir other_state;
    options.child.argv.insert(options.child.argv.end(), {"--story", "4", "--fresh"});
    options.child.env["XDG_STATE_HOME"] = other_state.path();
    ASSERT_TRUE(RunRedirected(options).status.ExitedWith(0));
    for (const auto& entry : fs::directory_iterator(other_state.path() + "/fnissare")) {
      fs::copy_file(entry.path(), other.path() + "/state");
    }
  }
  GetParam().spoil(*state, other);
  const RedirectedResult result = Fresh();
  ASSERT_TRUE(result.status.ExitedWith(0));
  EXPECT_FALSE(result.output.empty());
  const std::string head = "fnissare: ny omgång av historier, " + std::string(GetParam().said);
  EXPECT_EQ(result.errors.substr(0, head.size()), head) << result.errors;
  EXPECT_EQ(std::count(result.errors.begin(), result.errors.end(), '\n'), GetParam().lines)
      << result.errors;
  if (fs::is_directory(*state)) return;  // nothing may take a folder's place
  const RedirectedResult next = Fresh();
  EXPECT_EQ(next.errors, "");
  EXPECT_NE(next.output, result.output);
}

INSTANTIATE_TEST_SUITE_P(Cases, BrokenStateTest, testing::ValuesIn(kBrokenCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A state that cannot be kept or saved costs one line on standard error, never the story nor
// the exit status: no folder to make it in, a file size limit, standard error closed.
TEST_F(StoryPickTest, AStateThatCannotBeKeptCostsOneLineOnly) {
  state_.WriteFile("fnissare", "a file where the folder goes");
  RedirectedResult result = Fresh();
  EXPECT_TRUE(ShortRhymes().contains(result.output) || !result.output.empty());
  EXPECT_EQ(result.errors.find("fnissare: kan inte hålla reda på visade historier: "), 0u)
      << result.errors;
  EXPECT_EQ(std::count(result.errors.begin(), result.errors.end(), '\n'), 1) << result.errors;

  fs::remove(state_.PathOf("fnissare"));
  ASSERT_FALSE(Fresh().output.empty());
  const std::string kept = Read(*StateFile());
  result =
      Run({"--story", "4", "--fresh"}, {}, [](ChildCommand& child) { child.file_size_limit = 10; });
  EXPECT_TRUE(result.status.ExitedWith(0)) << result.status;
  EXPECT_FALSE(result.output.empty());
  EXPECT_EQ(result.errors.find("fnissare: kan inte spara vilka historier som visats: "), 0u)
      << result.errors;
  EXPECT_EQ(std::count(result.errors.begin(), result.errors.end(), '\n'), 1) << result.errors;
  EXPECT_EQ(Read(*StateFile()), kept);
  EXPECT_EQ(std::distance(fs::directory_iterator(state_.path() + "/fnissare"), {}), 1);

  result = Run({"--story", "4", "--fresh"}, {{"XDG_STATE_HOME", "/dev/null/x"}},
               [](ChildCommand& child) { child.closed_streams = {2}; });
  EXPECT_TRUE(result.status.ExitedWith(0)) << result.status;
  EXPECT_FALSE(result.output.empty());
}

// A run that shows no story, as when none is of the size asked for, says only that: no word of
// a new round, which has not begun.
TEST_F(StoryPickTest, FreshSaysNothingOfRoundsWhenItShowsNoStory) {
  const auto none_of_the_size = [&] {
    const RedirectedResult result = Run({"--story", "4", "--fresh", "-s", "-n", "1"});
    EXPECT_TRUE(result.status.ExitedWith(1)) << result.status;
    EXPECT_EQ(result.output, "");
    EXPECT_EQ(result.errors, "fnissare: RIM.DAT har ingen historia på högst 1 tecken\n");
  };
  none_of_the_size();
  EXPECT_EQ(Fresh().errors.find("fnissare: ny omgång av historier, inget sparat"), 0u);
  Write(*StateFile(), "trasigt");
  none_of_the_size();
  EXPECT_EQ(Fresh().errors.find("fnissare: ny omgång av historier, det som sparats"), 0u);
}

// In a folder others may write, a link another user put in the state folder's place is not
// followed; one of the user's own is.
TEST_F(StoryPickTest, TheStateFolderIsNotReachedThroughAnotherUsersLink) {
  if (geteuid() != 0) GTEST_SKIP() << "a link of another user needs root";
  TempDir shared;
  ASSERT_EQ(chmod(shared.path().c_str(), 01777), 0);
  TempDir elsewhere;
  const std::string link = shared.PathOf("fnissare");
  ASSERT_EQ(symlink(elsewhere.path().c_str(), link.c_str()), 0);
  ASSERT_EQ(lchown(link.c_str(), 65534, 65534), 0);
  const RedirectedResult refused =
      Run({"--story", "4", "--fresh"}, {{"XDG_STATE_HOME", shared.path()}});
  EXPECT_TRUE(refused.status.ExitedWith(0));
  EXPECT_FALSE(refused.output.empty());
  EXPECT_EQ(refused.errors.find("fnissare: kan inte hålla reda på visade historier: "), 0u)
      << refused.errors;
  EXPECT_TRUE(elsewhere.FileNames().empty());

  ASSERT_EQ(lchown(link.c_str(), 0, 0), 0);
  const RedirectedResult followed =
      Run({"--story", "4", "--fresh"}, {{"XDG_STATE_HOME", shared.path()}});
  EXPECT_EQ(followed.errors.find("fnissare: ny omgång"), 0u) << followed.errors;
  EXPECT_EQ(elsewhere.FileNames().size(), 1u);
}

// Root run with another user's HOME, as sudo may leave it, makes no folder of root's in that
// user's home, however much of the state's path the user has made; the story still comes.
TEST_F(StoryPickTest, RootMakesNoFolderInAnotherUsersHome) {
  if (geteuid() != 0) GTEST_SKIP() << "another user's home needs root";
  for (const std::vector<std::string>& made :
       std::vector<std::vector<std::string>>{{}, {".local"}, {".local", ".local/state"}}) {
    TempDir home;
    ASSERT_EQ(chown(home.path().c_str(), 65534, 65534), 0);
    std::string last = home.path();
    for (const std::string& folder : made) {
      last = home.PathOf(folder);
      ASSERT_TRUE(fs::create_directory(last));
      ASSERT_EQ(chown(last.c_str(), 65534, 65534), 0);
    }
    SCOPED_TRACE(last);
    const RedirectedResult result =
        Run({"--story", "4", "--fresh"}, {{"XDG_STATE_HOME", std::nullopt}, {"HOME", home.path()}});
    EXPECT_TRUE(result.status.ExitedWith(0)) << result.status;
    EXPECT_FALSE(result.output.empty());
    EXPECT_EQ(result.errors,
              "fnissare: kan inte hålla reda på visade historier, mappen är en annan användares: " +
                  last + "\n");
    size_t entries = 0;
    for (const auto& entry : fs::recursive_directory_iterator(home.path())) {
      ++entries;
      struct stat status {};
      ASSERT_EQ(lstat(entry.path().c_str(), &status), 0);
      EXPECT_EQ(status.st_uid, 65534u) << entry.path();
    }
    EXPECT_EQ(entries, made.size());
  }
}

}  // namespace
}  // namespace fnissare::e2e
