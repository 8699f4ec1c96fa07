/*
 * Runs command lines through ParseCommandLine and compares fields of the result one by one. Two
 * tables feed two parameterised tests: the first covers the action, the folders, the categories,
 * the search text and the story choice, the second the pattern flag and the width. Refused lines
 * are checked for having some words and for the argument they name, and no further. A last test
 * hands an empty line on to RunCommandLine and expects no result from it.
 */
#include "flow/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace fnissare {
namespace {

using Action = CommandLine::Action;
using Size = StoryChoice::Size;

// Rows fill the members by position and leave out the tail, so a new member belongs at the end,
// with a default. A value left out is still checked: the row with --story alone demands no
// folders, no keys, no text and a default choice.
struct ParseCase {
  std::vector<std::string_view> args;
  Action action;
  std::vector<std::string> folders = {};
  std::string story_keys = {};
  // Compared for refusals only. Empty means that the parser names no argument, as for -C without a
  // folder, or that the argument itself was empty, as for "--story=".
  std::string_view refused_argument = {};
  std::string find_text = {};
  StoryChoice choice = {};
};

// Prints the arguments in quotes for GoogleTest's failure messages; it must stand in the namespace
// of ParseCase to be found.
void PrintTo(const ParseCase& c, std::ostream* out) {
  *out << "fnissare";
  for (std::string_view arg : c.args) *out << " '" << arg << "'";
}

// Only carries the parameter type; GoogleTest makes a new object of it for each row.
class ParseCommandLineTest : public testing::TestWithParam<ParseCase> {};

TEST_P(ParseCommandLineTest, ReadsTheWholeLineOnce) {
  const ParseCase& c = GetParam();
  const CommandLine command = ParseCommandLine(c.args);
  EXPECT_EQ(command.action, c.action);
  // For a refused line the other fields aren't compared, so the parser may leave them as far as it
  // had got. The words must exist but aren't compared either, which lets them be rephrased without
  // touching this table.
  if (c.action == Action::kUsageError) {
    EXPECT_FALSE(command.error.empty());
    EXPECT_EQ(command.argument, c.refused_argument);
    return;
  }
  EXPECT_EQ(command.folders, c.folders);
  EXPECT_EQ(command.story_keys, c.story_keys);
  EXPECT_EQ(command.find_text, c.find_text);
  // Field by field, so that a failure names the one that is off. A field added to StoryChoice is
  // checked only when it gets a line here.
  EXPECT_EQ(command.story_choice.size, c.choice.size);
  EXPECT_EQ(command.story_choice.length, c.choice.length);
  EXPECT_EQ(command.story_choice.which, c.choice.which);
  EXPECT_EQ(command.story_choice.pick, c.choice.pick);
}

// What isn't named keeps the default of StoryChoice, so each of these stands for a line with that
// option alone. Designators must follow the order of declaration, as the rows below do with size,
// length and pick.
constexpr StoryChoice kShort{.size = Size::kShort};
constexpr StoryChoice kLong{.size = Size::kLong};
constexpr StoryChoice kToday{.pick = StoryChoice::Pick::kToday};
constexpr StoryChoice kFresh{.pick = StoryChoice::Pick::kFresh};

// Keys are expected in the order typed, 52 and not 25, and a digit that comes twice refuses the
// whole word: 3414 repeats the 4. Numbers go up to 2147483647, the largest signed 32-bit value, so
// 2147483648 is refused; leading zeros count for nothing and 007 is 7. Short options aren't
// bundled, so -sl is unknown rather than -s -l. The row with --help and --find shows that help
// wins while the search text is still kept.
const ParseCase kParseCases[] = {
    // No arguments: the program as it always was.
    {{}, Action::kPlay},
    {{"--help"}, Action::kHelp},
    {{"--version"}, Action::kVersion},
    {{"--version", "--help"}, Action::kHelp},
    {{"-h"}, Action::kHelp},
    {{"--story", "-h"}, Action::kHelp},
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
    // What --story picks among, in either order, long and short.
    {{"--story", "-s"}, Action::kStory, {}, "", {}, {}, kShort},
    {{"--short", "--story", "13"}, Action::kStory, {}, "13", {}, {}, kShort},
    {{"--story", "--long"}, Action::kStory, {}, "", {}, {}, kLong},
    {{"-l", "--story=2"}, Action::kStory, {}, "2", {}, {}, kLong},
    {{"--story", "-s", "-n", "40"},
     Action::kStory,
     {},
     "",
     {},
     {},
     {.size = Size::kShort, .length = 40}},
    {{"--story", "--length=2147483647"}, Action::kStory, {}, "", {}, {}, {.length = 2147483647}},
    {{"--story", "-n7", "--long"},
     Action::kStory,
     {},
     "",
     {},
     {},
     {.size = Size::kLong, .length = 7}},
    {{"--story", "--length", "007"}, Action::kStory, {}, "", {}, {}, {.length = 7}},
    {{"--which", "--story", "4"}, Action::kStory, {}, "4", {}, {}, {.which = true}},
    {{"--story", "--today"}, Action::kStory, {}, "", {}, {}, kToday},
    {{"--today", "--story", "4"}, Action::kStory, {}, "4", {}, {}, kToday},
    {{"--story", "14", "--fresh"}, Action::kStory, {}, "14", {}, {}, kFresh},
    {{"--story", "--fresh", "-l", "-n", "9"},
     Action::kStory,
     {},
     "",
     {},
     {},
     {.size = Size::kLong, .length = 9, .pick = StoryChoice::Pick::kFresh}},
    // --find takes whatever follows as its text, then digits if they come next.
    {{"--find", "katt"}, Action::kFind, {}, "", {}, "katt"},
    {{"--find", "katt", "14"}, Action::kFind, {}, "14", {}, "katt"},
    {{"-m", "en katt"}, Action::kFind, {}, "", {}, "en katt"},
    {{"-mkatt", "2"}, Action::kFind, {}, "2", {}, "katt"},
    {{"--find=katt", "-C", "x"}, Action::kFind, {"x"}, "", {}, "katt"},
    {{"--find", "-", "3"}, Action::kFind, {}, "3", {}, "-"},
    {{"--find", "--list"}, Action::kFind, {}, "", {}, "--list"},
    {{"--list"}, Action::kList},
    {{"--list", "52"}, Action::kList, {}, "52"},
    {{"--list=4", "-C", "x"}, Action::kList, {"x"}, "4"},
    {{"--help", "--find", "katt"}, Action::kHelp, {}, "", {}, "katt"},
    {{"--"}, Action::kPlay},
    // Other words are ignored, as the program has always ignored its arguments.
    {{"stories"}, Action::kPlay},
    {{"-"}, Action::kPlay},
    {{"--", "--help"}, Action::kPlay},
    {{"stories", "--version"}, Action::kVersion},
    // Refused, naming the argument that is wrong.
    {{"--bogus"}, Action::kUsageError, {}, {}, "--bogus"},
    {{"-hx"}, Action::kUsageError, {}, {}, "-hx"},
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
    {{"--list", "6"}, Action::kUsageError, {}, {}, "6"},
    {{"--list=0"}, Action::kUsageError, {}, {}, "0"},
    {{"--find", "katt", "7"}, Action::kUsageError, {}, {}, "7"},
    {{"--find", "katt", "rim"}, Action::kUsageError, {}, {}, "rim"},
    {{"--find"}, Action::kUsageError},
    {{"--find", ""}, Action::kUsageError},
    {{"-m", " \t\n "}, Action::kUsageError},
    {{"--find="}, Action::kUsageError},
    {{"--story", "--short", "--long"}, Action::kUsageError},
    {{"--story", "-l", "-s"}, Action::kUsageError},
    {{"--story", "--length"}, Action::kUsageError},
    {{"--story", "--length="}, Action::kUsageError},
    {{"--story", "-n", "0"}, Action::kUsageError, {}, {}, "0"},
    {{"--story", "-n", "-5"}, Action::kUsageError, {}, {}, "-5"},
    {{"--story", "-n", "+5"}, Action::kUsageError, {}, {}, "+5"},
    {{"--story", "-n", "2147483648"}, Action::kUsageError, {}, {}, "2147483648"},
    {{"--story", "-n", "99999999999999999999"},
     Action::kUsageError,
     {},
     {},
     "99999999999999999999"},
    {{"--story", "--length=12ab"}, Action::kUsageError, {}, {}, "12ab"},
    {{"--story", "-n1e3"}, Action::kUsageError, {}, {}, "1e3"},
    {{"--short"}, Action::kUsageError},
    {{"-l", "--find", "katt"}, Action::kUsageError},
    {{"--length", "9"}, Action::kUsageError},
    {{"--which", "--list"}, Action::kUsageError},
    {{"--today"}, Action::kUsageError},
    {{"--fresh", "--find", "katt"}, Action::kUsageError},
    {{"--list", "--today"}, Action::kUsageError},
    {{"--story", "--today", "--fresh"}, Action::kUsageError},
    {{"--fresh", "--story", "--today"}, Action::kUsageError},
    {{"--story", "--today=1"}, Action::kUsageError, {}, {}, "--today=1"},
    {{"--story", "--fresh", "--fresh"}, Action::kUsageError, {}, {}, "--fresh"},
    {{"--story", "--today", "--today"}, Action::kUsageError, {}, {}, "--today"},
    {{"--short=1", "--story"}, Action::kUsageError, {}, {}, "--short=1"},
    {{"--story", "-sl"}, Action::kUsageError, {}, {}, "-sl"},
    // The same option twice, under either of its names, and two things to do at once.
    {{"--story", "2", "--story"}, Action::kUsageError, {}, {}, "--story"},
    {{"--story", "-s", "--short"}, Action::kUsageError, {}, {}, "--short"},
    {{"--story", "--which", "--which"}, Action::kUsageError, {}, {}, "--which"},
    {{"--story", "-n", "5", "--length=6"}, Action::kUsageError, {}, {}, "--length"},
    {{"--find", "a", "-m", "b"}, Action::kUsageError, {}, {}, "-m"},
    {{"--list", "--list=1"}, Action::kUsageError, {}, {}, "--list"},
    {{"--story", "--list"}, Action::kUsageError},
    {{"--find", "katt", "--story"}, Action::kUsageError},
    // An error anywhere refuses the whole line, --help included.
    {{"--help", "--bogus"}, Action::kUsageError, {}, {}, "--bogus"},
};

// The prefix Cases is used again further down, which works because the fixture there is another
// one.
INSTANTIATE_TEST_SUITE_P(Cases, ParseCommandLineTest, testing::ValuesIn(kParseCases));

// -E marks --find's text as a pattern wherever it stands; --width goes with any story command.
struct FormCase {
  // There is no member for folders, keys or choice, and the test leaves them unchecked: the row
  // "--find k.tt 1 --regex" says nothing of what becomes of the 1.
  std::vector<std::string_view> args;
  Action action;
  std::string find_text = {};
  bool pattern = false;
  // Zero is what the parser leaves when no width is given; the smallest it accepts is 1.
  size_t width = 0;
  std::string_view refused_argument = {};
};

// An overload of its own, since FormCase isn't a ParseCase; without it GoogleTest would fall back
// to showing the bytes of the struct.
void PrintTo(const FormCase& c, std::ostream* out) {
  *out << "fnissare";
  for (std::string_view arg : c.args) *out << " '" << arg << "'";
}

// A fixture of its own because the parameter type belongs to the class: one class can't take both
// ParseCase and FormCase.
class PatternAndWidthTest : public testing::TestWithParam<FormCase> {};

TEST_P(PatternAndWidthTest, ReadsThemWithTheirCommands) {
  const FormCase& c = GetParam();
  const CommandLine command = ParseCommandLine(c.args);
  EXPECT_EQ(command.action, c.action);
  if (c.action == Action::kUsageError) {
    EXPECT_FALSE(command.error.empty());
    EXPECT_EQ(command.argument, c.refused_argument);
    return;
  }
  // Compared for every accepted action, so --story and --list must leave the text empty too.
  EXPECT_EQ(command.find_text, c.find_text);
  EXPECT_EQ(command.find_pattern, c.pattern);
  EXPECT_EQ(command.width, c.width);
}

// The first -E or --regex is the flag even between --find and its text, so "--find -E x" seeks x
// and "--find -E" alone is refused for lack of a text. A repeat is refused under the name typed
// the second time: -E followed by --regex names --regex. Without a story command --width is
// refused, and --help doesn't excuse it.
const FormCase kFormCases[] = {
    {{"--find", "-E", "k.tt"}, Action::kFind, "k.tt", true},
    {{"--find", "--regex", "k.tt", "14"}, Action::kFind, "k.tt", true},
    {{"-E", "-m", "k.tt"}, Action::kFind, "k.tt", true},
    {{"--find", "k.tt", "1", "--regex"}, Action::kFind, "k.tt", true},
    {{"--find", "k.tt"}, Action::kFind, "k.tt", false},
    // Joined to --find, -E is the text.
    {{"--find=-E"}, Action::kFind, "-E", false},
    {{"--story", "--width", "40"}, Action::kStory, "", false, 40},
    {{"--width=1", "--list"}, Action::kList, "", false, 1},
    {{"--find", "-E", "x", "--width", "2147483647"}, Action::kFind, "x", true, 2147483647},
    {{"--find", "-E"}, Action::kUsageError},
    {{"-m", "-E", "x", "-E"}, Action::kUsageError, {}, false, 0, "-E"},
    {{"--find", "x", "-E", "--regex"}, Action::kUsageError, {}, false, 0, "--regex"},
    {{"-E"}, Action::kUsageError},
    {{"--regex", "x", "--list"}, Action::kUsageError},
    {{"--story", "-E"}, Action::kUsageError},
    {{"--list", "--width", "0"}, Action::kUsageError, {}, false, 0, "0"},
    {{"--list", "--width", "-3"}, Action::kUsageError, {}, false, 0, "-3"},
    {{"--list", "--width=4x"}, Action::kUsageError, {}, false, 0, "4x"},
    {{"--list", "--width", "2147483648"}, Action::kUsageError, {}, false, 0, "2147483648"},
    {{"--list", "--width="}, Action::kUsageError},
    {{"--list", "--width"}, Action::kUsageError},
    {{"--width", "40"}, Action::kUsageError},
    {{"--width", "40", "--help"}, Action::kUsageError},
    {{"--story", "--width", "40", "--width=30"}, Action::kUsageError, {}, false, 0, "--width"},
};

INSTANTIATE_TEST_SUITE_P(Cases, PatternAndWidthTest, testing::ValuesIn(kFormCases));

// The empty line is read as kPlay, for which RunCommandLine must return an empty optional: the
// caller can tell by it that no command has been carried out.
TEST(RunCommandLineTest, ARunWithoutOptionsIsLeftToTheProgram) {
  EXPECT_EQ(RunCommandLine(ParseCommandLine({})), std::nullopt);
}

}  // namespace
}  // namespace fnissare
