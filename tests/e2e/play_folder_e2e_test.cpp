// The folder `make run` plays in keeps the stories a user added there through `make clean`, and
// only the README's two commands install packages.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "redirected_run.h"
#include "temp_dir.h"

namespace fnissare::e2e {
namespace {

namespace fs = std::filesystem;

constexpr const char* kMake = "/usr/bin/make";

// make in `dir` with the project's Makefile, free of the make that runs the tests.
RedirectedResult Make(const TempDir& dir, std::vector<std::string> args) {
  // The project's Makefile is named with -f while make works in `dir`, so relative paths in its
  // recipes land in the temporary folder and not in the source tree.
  ChildCommand child;
  child.argv = {kMake, "-f", std::string(FNISSARE_SOURCE_DIR) + "/Makefile"};
  child.argv.insert(child.argv.end(), args.begin(), args.end());
  child.working_dir = dir.path();
  // Make passes its options down to nested makes through these variables: with an outer `make -n`,
  // for one, the `clean` asked for below would only print its commands and remove nothing.
  for (const char* name : {"MAKEFLAGS", "MFLAGS", "MAKELEVEL", "MAKEOVERRIDES"})
    child.env[name] = std::nullopt;
  RedirectedOptions options;
  options.child = child;
  return RunRedirected(options);
}

// The folder `make run` starts the program in, as its dry run names it.
std::string RunFolder(const TempDir& dir) {
  // A dry run prints the recipe, so the folder is learnt without starting the program.
  const RedirectedResult dry = Make(dir, {"-n", "run"});
  EXPECT_TRUE(dry.status.ExitedWith(0)) << dry.errors;
  std::smatch match;
  // Group 1 is the folder: `cd play && build/fnissare` gives `play`. The line may open the output
  // or follow a newline.
  const std::regex cd_line(R"((?:^|\n)cd (\S+) && \S*fnissare\b)");
  if (!std::regex_search(dry.output, match, cd_line)) {
    // ASSERT cannot be used in a function that returns a value, so the failure is recorded here
    // and the empty result makes the callers stop.
    ADD_FAILURE() << "no cd to the play folder in\n" << dry.output;
    return {};
  }
  return match[1].str();
}

TEST(PlayFolderTest, CleanKeepsTheStoriesAddedInThePlayFolder) {
  if (::access(kMake, X_OK) != 0) GTEST_SKIP() << "no " << kMake;
  TempDir dir;
  fs::create_directories(dir.PathOf("build"));
  dir.WriteFile("build/CMakeCache.txt", "");
  const std::string play = RunFolder(dir);
  ASSERT_FALSE(play.empty());
  const fs::path folder = fs::path(dir.path()) / play;
  fs::create_directories(folder);
  // The stream is a temporary, closed at the end of this statement, so the file is complete before
  // make runs.
  std::ofstream(folder / "RIM.DAT") << std::string(1680, 'x');

  const RedirectedResult clean = Make(dir, {"clean"});
  ASSERT_TRUE(clean.status.ExitedWith(0)) << clean.errors;
  // Shows that clean did its work; without this the surviving file would prove little.
  EXPECT_FALSE(fs::exists(dir.PathOf("build"))) << "make clean removes the build";
  EXPECT_TRUE(fs::exists(folder / "RIM.DAT")) << "make clean removed " << play;
}

TEST(PlayFolderTest, AnOldPlayFolderInsideTheBuildMovesOut) {
  if (::access(kMake, X_OK) != 0) GTEST_SKIP() << "no " << kMake;
  TempDir dir;
  fs::create_directories(dir.PathOf("build/play"));
  dir.WriteFile("build/CMakeCache.txt", "");
  dir.WriteFile("build/play/RIM.DAT", std::string(1680, 'x'));
  const std::string play = RunFolder(dir);
  ASSERT_FALSE(play.empty());

  // The folder itself is the goal, so its rule runs without the program being started.
  const RedirectedResult moved = Make(dir, {play});
  ASSERT_TRUE(moved.status.ExitedWith(0)) << moved.errors;
  EXPECT_EQ(dir.ReadFile(play + "/RIM.DAT"), std::string(1680, 'x'));
  EXPECT_FALSE(fs::exists(dir.PathOf("build/play")));

  // A play folder that is there already is left as it is.
  fs::create_directories(dir.PathOf("build/play"));
  // Now both folders exist, and the inner one must survive the same goal.
  const RedirectedResult again = Make(dir, {play});
  ASSERT_TRUE(again.status.ExitedWith(0)) << again.errors;
  EXPECT_TRUE(fs::exists(dir.PathOf("build/play")));
}

TEST(PlayFolderTest, OnlyRunAndTestInstallWhatTheyNeed) {
  if (::access(kMake, X_OK) != 0) GTEST_SKIP() << "no " << kMake;
  TempDir dir;
  fs::create_directories(dir.PathOf("build"));
  dir.WriteFile("build/CMakeCache.txt", "");
  const std::regex installs_packages(R"(apt-get|build-deps\.sh|test-deps\.sh|need-packages\.sh)");
  const struct {
    const char* goal;
    bool installs;
  } kCases[] = {
      {"all", false}, {"install", false}, {"uninstall", false}, {"run", true}, {"test", true}};
  for (const auto& c : kCases) {
    const RedirectedResult dry = Make(dir, {"-n", c.goal});
    ASSERT_TRUE(dry.status.ExitedWith(0)) << c.goal << ": " << dry.errors;
    // The comparison works both ways: a goal that should install must mention one of the scripts
    // or apt-get, and the others must not. EXPECT lets the remaining goals be checked after a
    // mismatch.
    EXPECT_EQ(std::regex_search(dry.output, installs_packages), c.installs)
        << "make " << c.goal << ":\n"
        << dry.output;
  }
}

}  // namespace
}  // namespace fnissare::e2e
