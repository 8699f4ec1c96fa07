#include "flow/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace fnissare {
namespace {

using Action = CommandLine::Action;

struct ParseCase {
  std::vector<std::string_view> args;
  Action action;
  std::vector<std::string> folders = {};
  std::string story_keys = {};
  std::string_view refused_argument = {};
};

void PrintTo(const ParseCase& c, std::ostream* out) {
  *out << "fnissare";
  for (std::string_view arg : c.args) *out << " '" << arg << "'";
}

class ParseCommandLineTest : public testing::TestWithParam<ParseCase> {};

TEST_P(ParseCommandLineTest, ReadsTheWholeLineOnce) {
  const ParseCase& c = GetParam();
  const CommandLine command = ParseCommandLine(c.args);
  EXPECT_EQ(command.action, c.action);
  if (c.action == Action::kUsageError) {
    EXPECT_FALSE(command.error.empty());
    EXPECT_EQ(command.argument, c.refused_argument);
    return;
  }
  EXPECT_EQ(command.folders, c.folders);
  EXPECT_EQ(command.story_keys, c.story_keys);
}

const ParseCase kParseCases[] = {
    // No arguments: the program as it always was.
    {{}, Action::kPlay},
    {{"--help"}, Action::kHelp},
    {{"--version"}, Action::kVersion},
    {{"--version", "--help"}, Action::kHelp},
    {{"-C", "play"}, Action::kPlay, {"play"}},
    {{"-Cplay"}, Action::kPlay, {"play"}},
    {{"-C", "a", "-C", "b"}, Action::kPlay, {"a", "b"}},
    {{"-C", "--help"}, Action::kPlay, {"--help"}},  // the folder is whatever follows
    {{"-C", "a", "--story"}, Action::kStory, {"a"}},
    {{"--story"}, Action::kStory},
    {{"--story", "1"}, Action::kStory, {}, "1"},
    {{"--story", "5"}, Action::kStory, {}, "5"},
    {{"--story=3"}, Action::kStory, {}, "3"},
    {{"--story", "-C", "x"}, Action::kStory, {"x"}},
    // Several digits, each once, choose among several categories.
    {{"--story", "134"}, Action::kStory, {}, "134"},
    {{"--story=52"}, Action::kStory, {}, "52"},
    {{"--story", "12345"}, Action::kStory, {}, "12345"},
    {{"--story", "2", "--story"}, Action::kStory, {}, ""},  // the last one holds
    {{"--"}, Action::kPlay},
    // Other words are ignored, as the program has always ignored its arguments.
    {{"stories"}, Action::kPlay},
    {{"-"}, Action::kPlay},
    {{"--", "--help"}, Action::kPlay},
    {{"stories", "--version"}, Action::kVersion},
    // Refused, naming the argument that is wrong.
    {{"--bogus"}, Action::kUsageError, {}, {}, "--bogus"},
    {{"-h"}, Action::kUsageError, {}, {}, "-h"},
    {{"--help=yes"}, Action::kUsageError, {}, {}, "--help=yes"},
    {{"-C"}, Action::kUsageError},
    {{"--story", "0"}, Action::kUsageError, {}, {}, "0"},
    {{"--story", "6"}, Action::kUsageError, {}, {}, "6"},
    {{"--story", "11"}, Action::kUsageError, {}, {}, "11"},
    {{"--story", "136"}, Action::kUsageError, {}, {}, "136"},
    {{"--story", "1 3"}, Action::kUsageError, {}, {}, "1 3"},
    {{"--story=3414"}, Action::kUsageError, {}, {}, "3414"},
    {{"--story", "rim"}, Action::kUsageError, {}, {}, "rim"},
    {{"--story="}, Action::kUsageError, {}, {}, ""},
    {{"--story=9"}, Action::kUsageError, {}, {}, "9"},
    // An error anywhere refuses the whole line, --help included.
    {{"--help", "--bogus"}, Action::kUsageError, {}, {}, "--bogus"},
};

INSTANTIATE_TEST_SUITE_P(Cases, ParseCommandLineTest, testing::ValuesIn(kParseCases));

TEST(RunCommandLineTest, ARunWithoutOptionsIsLeftToTheProgram) {
  EXPECT_EQ(RunCommandLine(ParseCommandLine({})), std::nullopt);
}

}  // namespace
}  // namespace fnissare
