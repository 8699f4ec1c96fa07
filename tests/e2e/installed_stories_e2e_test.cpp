// A folder without stories of its own, as the home folder is after an install: a run there
// ends with a line that points to the installed stories, and --story takes one from them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "menu_screens.h"
#include "pty_harness.h"
#include "redirected_run.h"
#include "story_files.h"
#include "temp_dir.h"
#include "terminal/cp437.h"

namespace fnissare::e2e {
namespace {

// The line for stories installed in `folder`, without its line break.
std::string Hint(const std::string& folder) {
  return "fnissare: här fanns inga historier. Kopiera dem som följer med: mkdir -p ~/fnissare && "
         "cp -n " +
         folder + "/* ~/fnissare && fnissare -C ~/fnissare";
}

ChildCommand Installed(ChildCommand child, const TempDir& installed) {
  child.env[kInstalledStories] = installed.path();
  child.env["LC_ALL"] = "C.UTF-8";
  return child;
}

struct HintCase {
  const char* name;
  std::vector<std::pair<std::string, std::string>> files;  // what the folder holds at start
  std::vector<std::string> args;
  std::string input;
  bool installed;  // whether the installed folder is there
  bool hint;
};

void PrintTo(const HintCase& c, std::ostream* out) { *out << c.name; }

const HintCase kHintCases[] = {
    {"NoFiles", {}, {}, "", true, true},
    {"FilesMadeEmptyByTheRun", {}, {}, "12345", true, true},
    {"LessThanARecord", {{"RIM.DAT", std::string(1679, 'x')}}, {}, "4", true, true},
    {"AStoryInOneFile", {{"RIM.DAT", StoredStory({"Rim"})}}, {}, "", true, false},
    {"OnlyTheInformation", {{"FNISSARE.INF", StoredStory({"Info"})}}, {}, "", true, false},
    {"FolderChosen", {}, {"-C", "."}, "12345", true, false},
    {"NothingInstalled", {}, {}, "12345", false, false},
};

class HintTest : public testing::TestWithParam<HintCase> {};

// Redirected: the line on standard error and nothing else changed, whatever the run did.
TEST_P(HintTest, ComesOnlyWhenNoFileHeldAStory) {
  const HintCase& c = GetParam();
  TempDir dir;
  TempDir installed;
  for (const auto& [name, bytes] : c.files) dir.WriteFile(name, bytes);
  RedirectedOptions options = ProgramRedirected(dir, c.input);
  options.child.argv.insert(options.child.argv.end(), c.args.begin(), c.args.end());
  options.child = Installed(options.child, installed);
  if (!c.installed) options.child.env[kInstalledStories] = installed.PathOf("missing");
  const RedirectedResult result = RunRedirected(options);
  EXPECT_TRUE(result.status.ExitedWith(0)) << result.status;
  EXPECT_EQ(result.errors, c.hint ? Hint(installed.path()) + "\n" : "");
  EXPECT_EQ(result.output.find("fanns inga historier"), std::string::npos);
  // The files as a run leaves them without the line: those read are there, empty if new.
  for (const auto& [name, bytes] : c.files) EXPECT_EQ(dir.ReadFile(name), bytes) << name;
  if (c.input == "12345") {
    EXPECT_EQ(dir.FileNames().size(), 5u);
  }
  if (c.files.empty()) {
    for (const std::string& name : dir.FileNames()) EXPECT_EQ(dir.ReadFile(name), "") << name;
  }
  EXPECT_TRUE(installed.FileNames().empty());
}

INSTANTIATE_TEST_SUITE_P(Folders, HintTest, testing::ValuesIn(kHintCases),
                         [](const auto& info) { return std::string(info.param.name); });

// In a terminal the line comes once the screens are gone and the terminal is handed back, below
// where the program left the cursor, never on a screen of its own.
TEST(HintInTerminalTest, ComesAfterTheTerminalIsHandedBack) {
  TempDir dir;
  TempDir installed;
  PtyOptions options = ProgramInTerminal(dir);
  options.child = Installed(options.child, installed);
  PtySession session(options);
  ASSERT_TRUE(session.WaitFor([&] { return ShowsTexts(session, ReadingMenu()); }))
      << session.ScreenDump();
  session.Send("1");
  ASSERT_TRUE(session.WaitFor([&] { return ShowsTexts(session, ReadingMenu()); }))
      << session.ScreenDump();
  EXPECT_EQ(session.raw_output().find("fanns inga historier"), std::string::npos);
  session.Send("0");
  const ExitStatus status = session.WaitExit();
  EXPECT_TRUE(status.ExitedWith(0)) << status;

  const std::string& raw = session.raw_output();
  const std::string said = Hint(installed.path()) + "\r\n";
  const size_t at = raw.find(said);
  ASSERT_NE(at, std::string::npos) << raw.substr(raw.size() - std::min<size_t>(raw.size(), 300));
  EXPECT_EQ(at + said.size(), raw.size()) << "not after the terminal was handed back";
  EXPECT_EQ(dir.ReadFile("DET_DU.DAT"), "");
}

struct StoryCase {
  const char* what;
  std::vector<std::string> args;  // after --story
  int status;
  const char* output;
  const char* errors;
};

class StoryFallbackTest : public testing::Test {
 protected:
  // --story here, with the installed stories in `installed` (the test's installed folder when
  // empty); then both folders hold what they held, as the installed one is only read.
  void Expect(const StoryCase& c, std::string installed = {}) {
    SCOPED_TRACE(c.what);
    const std::vector<std::string> here_before = here_.FileNames();
    const std::vector<std::string> installed_before = installed_.FileNames();
    RedirectedOptions options = ProgramRedirected(here_, "");
    options.child.argv.push_back("--story");
    options.child.argv.insert(options.child.argv.end(), c.args.begin(), c.args.end());
    options.child = Installed(options.child, installed_);
    if (!installed.empty()) options.child.env[kInstalledStories] = installed;
    const RedirectedResult result = RunRedirected(options);
    EXPECT_TRUE(result.status.ExitedWith(c.status)) << result.status;
    EXPECT_EQ(result.output, c.output);
    EXPECT_EQ(result.errors, c.errors);
    EXPECT_EQ(here_.FileNames(), here_before);
    EXPECT_EQ(installed_.FileNames(), installed_before);
  }
  TempDir here_;
  TempDir installed_;
};

TEST_F(StoryFallbackTest, NoStoryHereTakesOneFromTheInstalledFolder) {
  installed_.WriteFile("RIM.DAT", StoredStory({"Installerat rim"}));
  installed_.WriteFile("FNISSARE.INF", StoredStory({"Installerad information"}));
  installed_.WriteFile("DÅLIGA.DAT", "");
  here_.WriteFile("DET_DU.DAT", "");
  const StoryCase cases[] = {
      {"four files, none with a story", {}, 0, "Installerat rim\n", ""},
      {"the file asked for missing", {"4"}, 0, "Installerat rim\n", ""},
      {"the information pages", {"5"}, 0, "Installerad information\n", ""},
      // With none there either, the word is the one for this folder.
      {"the file empty, not installed", {"1"}, 1, "", "fnissare: DET_DU.DAT har inga historier\n"},
      {"missing, installed empty",
       {"3"},
       1,
       "",
       "fnissare: DÅLIGA.DAT finns inte i den här mappen\n"},
  };
  for (const StoryCase& c : cases) Expect(c);
}

// --which says where the story came from: the file, and on standard error the line that --find
// and --list give when they read the installed stories. Pages without a character here are no
// stories of this folder's.
TEST_F(StoryFallbackTest, WhichSaysTheInstalledStoriesAreRead) {
  installed_.WriteFile("RIM.DAT", StoredStory({"Installerat rim"}));
  here_.WriteFile("RIM.DAT", StoredStory({}) + std::string(kStoredStorySize, '\0'));
  const std::string said =
      "fnissare: här finns inga historier; läser de installerade i " + installed_.path() + "\n";
  Expect({"which", {"--which"}, 0, "(RIM.DAT)\n%\nInstallerat rim\n", said.c_str()});
  Expect({"which, long",
          {"4", "-l", "-n", "3", "--which"},
          0,
          "(RIM.DAT)\n%\nInstallerat rim\n",
          said.c_str()});
  Expect({"without which", {"4"}, 0, "Installerat rim\n", ""});
  // A story here, and nothing is said.
  here_.WriteFile("DET_DU.DAT", StoredStory({"Eget"}));
  Expect({"own", {"1", "--which"}, 0, "(DET_DU.DAT)\n%\nEget\n", ""});
}

TEST_F(StoryFallbackTest, AStoryHereComesFirst) {
  here_.WriteFile("RIM.DAT", StoredStory({"Eget rim"}));
  installed_.WriteFile("RIM.DAT", StoredStory({"Installerat rim"}));
  for (int run = 0; run < 5; ++run) Expect({"any", {}, 0, "Eget rim\n", ""});
}

// An installed folder that is missing or is this one adds nothing to what this one says.
TEST_F(StoryFallbackTest, NoInstalledFolderOrThisOneSaysSoAsBefore) {
  const StoryCase nothing = {
      "", {}, 1, "", "fnissare: det finns inga historier i den här mappen\n"};
  Expect(nothing, installed_.PathOf("missing"));
  Expect(nothing, here_.path());
  Expect(nothing, here_.path() + "/.");
}

}  // namespace
}  // namespace fnissare::e2e
