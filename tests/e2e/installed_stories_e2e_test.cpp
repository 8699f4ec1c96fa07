// A folder without stories of its own, as the home folder is after an install: a run there
// ends with a line that points to the installed stories, and --story takes one from them.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "menu_screens.h"
#include "pty_harness.h"
#include "redirected_run.h"
#include "story_files.h"
#include "temp_dir.h"
#include "text/cp437.h"

namespace fnissare::e2e {
namespace {

namespace fs = std::filesystem;

// A search path without the folder of the program under test, as root's on Debian lacks
// /usr/games.
constexpr char kPathWithoutProgram[] = "/usr/bin:/bin";

// The line for stories installed in `folder` (already as a shell reads it), without its line
// break; `program` as the line names it.
std::string Hint(const std::string& folder, const std::string& program = FNISSARE_EXE) {
  return "fnissare: här fanns inga historier. Kopiera dem som följer med: mkdir -p ~/fnissare && "
         "cp -n " +
         folder + "/* ~/fnissare && " + program + " -C ~/fnissare";
}

// The line when there is no installed folder to copy from.
std::string NoInstalledHint(const std::string& program = FNISSARE_EXE) {
  return "fnissare: här fanns inga historier. Spela i en mapp som har dem: " + program + " -C MAPP";
}

ChildCommand Installed(ChildCommand child, const TempDir& installed) {
  child.env[kInstalledStories] = installed.path();
  child.env["LC_ALL"] = "C.UTF-8";
  child.env["PATH"] = kPathWithoutProgram;
  child.env[kNoEndHint] = std::nullopt;
  return child;
}

enum class Said { kNothing, kCopy, kNoInstalled };

struct HintCase {
  const char* name;
  std::vector<std::pair<std::string, std::string>> files;  // what the folder holds at start
  std::vector<std::string> args;
  std::string input;
  bool installed;  // whether the installed folder is there
  Said said;
};

void PrintTo(const HintCase& c, std::ostream* out) { *out << c.name; }

const HintCase kHintCases[] = {
    {"NoFiles", {}, {}, "", true, Said::kCopy},
    {"FilesMadeEmptyByTheRun", {}, {}, "12345", true, Said::kCopy},
    {"LessThanARecord", {{"RIM.DAT", std::string(1679, 'x')}}, {}, "4", true, Said::kCopy},
    {"AStoryInOneFile", {{"RIM.DAT", StoredStory({"Rim"})}}, {}, "", true, Said::kNothing},
    {"OnlyTheInformation", {{"FNISSARE.INF", StoredStory({"Info"})}}, {}, "", true, Said::kNothing},
    {"FolderChosen", {}, {"-C", "."}, "12345", true, Said::kNothing},
    {"NothingInstalled", {}, {}, "12345", false, Said::kNoInstalled},
    {"NothingInstalledNoFiles", {}, {}, "", false, Said::kNoInstalled},
    {"NothingInstalledAStory", {{"RIM.DAT", StoredStory({"Rim"})}}, {}, "", false, Said::kNothing},
    {"NothingInstalledFolderChosen", {}, {"-C", "."}, "", false, Said::kNothing},
};

class HintTest : public testing::TestWithParam<HintCase> {};

// With its streams redirected, the run writes the line on standard error and changes nothing
// else, whatever else it did.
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
  EXPECT_EQ(result.errors, c.said == Said::kCopy          ? Hint(installed.path()) + "\n"
                           : c.said == Said::kNoInstalled ? NoInstalledHint() + "\n"
                                                          : "");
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

// The line names the program as a shell would start it: by its name where the search path
// finds this very program first, by its full path where the path lacks its folder or finds
// another first; and a folder as a shell reads it back.
TEST(HintProgramTest, NamesTheProgramAsItCanBeStarted) {
  const std::string folder = fs::path(FNISSARE_EXE).parent_path().string();
  TempDir elsewhere;  // folders of the search path
  const auto folder_with = [&elsewhere](const std::string& name, const std::string& text,
                                        fs::perms mode) {
    fs::create_directory(elsewhere.PathOf(name));
    elsewhere.WriteFile(name + "/fnissare", text);
    fs::permissions(elsewhere.PathOf(name + "/fnissare"), mode);
    return elsewhere.PathOf(name);
  };
  const std::string other =
      folder_with("other", "#!/bin/sh\necho another\n",
                  fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                      fs::perms::others_read | fs::perms::others_exec);
  const std::string unrunnable = folder_with("unrunnable", "", fs::perms::owner_read);
  fs::create_directory(elsewhere.PathOf("link"));
  fs::create_symlink(FNISSARE_EXE, elsewhere.PathOf("link/fnissare"));
  struct Case {
    const char* what;
    std::string path;
    std::string program;
  };
  const Case cases[] = {
      {"its folder not on the path", kPathWithoutProgram, FNISSARE_EXE},
      {"an empty path", "", FNISSARE_EXE},
      {"its folder on the path", std::string("/usr/bin:") + folder + ":/bin", "fnissare"},
      {"another found first", other + ":" + folder, FNISSARE_EXE},
      {"a file that cannot run passed over", unrunnable + ":" + folder, "fnissare"},
      {"a link to it", elsewhere.PathOf("link"), "fnissare"},
      {"a relative folder holds only where it started", std::string(".:") + kPathWithoutProgram,
       FNISSARE_EXE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    // What the relative folder finds, from the folder the program starts in.
    fs::create_symlink(FNISSARE_EXE, dir.PathOf("fnissare"));
    TempDir installed;
    for (const bool is_installed : {true, false}) {
      RedirectedOptions options = ProgramRedirected(dir, "");
      options.child = Installed(options.child, installed);
      options.child.env["PATH"] = c.path;
      if (!is_installed) options.child.env[kInstalledStories] = installed.PathOf("missing");
      const RedirectedResult result = RunRedirected(options);
      EXPECT_TRUE(result.status.ExitedWith(0)) << result.status;
      EXPECT_EQ(
          result.errors,
          (is_installed ? Hint(installed.path(), c.program) : NoInstalledHint(c.program)) + "\n");
    }
  }
  TempDir here;
  fs::create_directory(elsewhere.PathOf("it's here"));
  RedirectedOptions options = ProgramRedirected(here, "");
  options.child = Installed(options.child, elsewhere);
  options.child.env[kInstalledStories] = elsewhere.PathOf("it's here");
  const RedirectedResult result = RunRedirected(options);
  EXPECT_EQ(result.errors, Hint("'" + elsewhere.path() + "/it'\\''s here'") + "\n");
}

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
