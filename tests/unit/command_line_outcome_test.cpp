// Every way the command line is read, down to the words of each refusal: options that are the
// same table read the same lines alike.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "flow/command_line.h"
#include "text/cp437.h"

namespace fnissare {
namespace {

// The whole of what a command line was read as, in one line.
std::string Outcome(const CommandLine& command) {
  using Action = CommandLine::Action;
  // A refusal ends here with its words and the argument alone, so whatever else was read doesn't
  // count. The bar is written even when no argument is named: -C without a folder gives "refused:
  // -C behöver en mapp | ". Only the words are converted from code page 437; the argument is
  // compared byte for byte.
  if (command.action == Action::kUsageError) {
    return "refused: " + Cp437ToUtf8(command.error) + " | " + command.argument;
  }
  // Indexed by the value of the action, so the words must stand in the order of the enumerators.
  // kUsageError has none, having returned above; an action added to the enumeration needs its word
  // at the same position, or the lookup names the wrong one or reads past the end.
  constexpr std::string_view kActions[] = {"play", "help", "version", "story", "find", "list"};
  std::string outcome(kActions[static_cast<size_t>(command.action)]);
  // From here on a part is written only when it differs from its default, and in a fixed order,
  // whatever the order typed: "-C a -C b --list" gives "list -C a -C b". The folders keep their
  // own order among themselves.
  for (const std::string& folder : command.folders) outcome += " -C " + folder;
  // The digits are shown as the parser kept them, unsorted: --list 52 gives "keys 52".
  if (!command.story_keys.empty()) outcome += " keys " + command.story_keys;
  // The quotes show where the text begins and ends, as in 'en katt', and keep a text such as
  // '--list' apart from the words around it.
  if (!command.find_text.empty()) outcome += " text '" + command.find_text + "'";
  if (command.find_pattern) outcome += " pattern";
  // The choice is written out whatever the action is, so one that leaked into a --list or --find
  // would lengthen the line and fail its case.
  const StoryChoice& choice = command.story_choice;
  if (choice.size != StoryChoice::Size::kAny) {
    outcome += choice.size == StoryChoice::Size::kShort ? " short" : " long";
  }
  // Compared with a fresh StoryChoice rather than a number, so the default length needs no second
  // copy here.
  if (choice.length != StoryChoice{}.length) outcome += " length " + std::to_string(choice.length);
  if (choice.which) outcome += " which";
  // The random pick stays unwritten; a plain "story" therefore also says that neither --today nor
  // --fresh was read.
  if (choice.pick != StoryChoice::Pick::kRandom) {
    outcome += choice.pick == StoryChoice::Pick::kToday ? " today" : " fresh";
  }
  // Zero means that no width was given. It can't be mistaken for a typed one, as --width 0 is
  // refused.
  if (command.width != 0) outcome += " width " + std::to_string(command.width);
  return outcome;
}

// A command line without the program's name, and the line Outcome must make of it. The views point
// at string literals, which live as long as the program, so the table can keep them; views of
// temporary strings would dangle.
struct OutcomeCase {
  std::vector<std::string_view> args;
  std::string outcome;
};

// GoogleTest finds this by argument-dependent lookup when it describes a failed case, so it must
// stay in the namespace of OutcomeCase. The quotes around each argument make blanks and empty ones
// visible: -n with an empty number prints as fnissare '--story' '-n' ''.
void PrintTo(const OutcomeCase& c, std::ostream* out) {
  *out << "fnissare";
  for (std::string_view arg : c.args) *out << " '" << arg << "'";
}

// Adds nothing to the base class but the type of the parameter, which the macros below need under
// a name of its own.
class CommandLineOutcomeTest : public testing::TestWithParam<OutcomeCase> {};

// Compares the whole reading at once, so a case fails not only when an expected part is missing
// but also when an unexpected one is there. A field added to CommandLine goes unnoticed until
// Outcome writes it.
TEST_P(CommandLineOutcomeTest, IsReadAsItAlwaysWas) {
  EXPECT_EQ(Outcome(ParseCommandLine(GetParam().args)), GetParam().outcome);
}

// Refusals of a pair name the options as typed but in a fixed order: --long --short is refused as
// "--short och --long". When several things are wrong, the rows settle which is told: -s -l
// without --story is refused for the pair, not for the missing command, and when --short --long
// meets --today --fresh the first pair is named. After --find the next word is the text, whatever
// it looks like, except a first -E or --regex: "--find -E" lacks a text, while "--find -E -E"
// seeks "-E" as a pattern.
const OutcomeCase kOutcomeCases[] = {
    {{}, "play"},
    {{"--help"}, "help"},
    {{"-h"}, "help"},
    {{"--version"}, "version"},
    {{"--version", "--help"}, "help"},
    {{"--story", "-h"}, "help"},
    {{"--help", "--find", "katt"}, "help text 'katt'"},
    {{"-C", "play"}, "play -C play"},
    {{"-Cplay"}, "play -C play"},
    {{"-C", "a", "-C", "b", "--list"}, "list -C a -C b"},
    {{"-C", "--help"}, "play -C --help"},
    {{"-C"}, "refused: -C behöver en mapp | "},
    {{"-C", "a", "-C"}, "refused: -C behöver en mapp | "},
    {{"--"}, "play"},
    {{"--", "--bogus"}, "play"},
    {{"stories", "-", "--version"}, "version"},
    {{"--story"}, "story"},
    {{"--story", "134"}, "story keys 134"},
    {{"--story=52"}, "story keys 52"},
    {{"--story="},
     "refused: --story väljer sorter med siffror från 1 till 5, var och en en gång, inte:  | "},
    {{"--story", "0"},
     "refused: --story väljer sorter med siffror från 1 till 5, var och en en gång, inte:  | 0"},
    {{"--story", "6"},
     "refused: --story väljer sorter med siffror från 1 till 5, var och en en gång, inte:  | 6"},
    {{"--story", "11"},
     "refused: --story väljer sorter med siffror från 1 till 5, var och en en gång, inte:  | 11"},
    {{"--story", "1 3"},
     "refused: --story väljer sorter med siffror från 1 till 5, var och en en gång, inte:  | 1 3"},
    {{"--story", "-C", "x"}, "story -C x"},
    {{"--story", "2", "--story"}, "refused: samma flagga två gånger:  | --story"},
    {{"--story", "--story=1"}, "refused: samma flagga två gånger:  | --story"},
    {{"--story", "-s"}, "story short"},
    {{"--story", "--short"}, "story short"},
    {{"--story", "-l"}, "story long"},
    {{"--story", "--long"}, "story long"},
    {{"--story", "-s", "-l"}, "refused: -s och -l går inte ihop | "},
    {{"--story", "--long", "--short"}, "refused: --short och --long går inte ihop | "},
    {{"--story", "-s", "--short"}, "refused: samma flagga två gånger:  | --short"},
    {{"--story", "-l", "-l"}, "refused: samma flagga två gånger:  | -l"},
    {{"--story", "-sl"}, "refused: okänd flagga:  | -sl"},
    {{"--story", "--short=1"}, "refused: okänd flagga:  | --short=1"},
    {{"--story", "-n", "40"}, "story length 40"},
    {{"--story", "-n40"}, "story length 40"},
    {{"--story", "--length=7", "-l"}, "story long length 7"},
    {{"--story", "--length", "007"}, "story length 7"},
    {{"--story", "-n"}, "refused: -n behöver ett tal | "},
    {{"--story", "--length"}, "refused: --length behöver ett tal | "},
    {{"--story", "--length="}, "refused: --length behöver ett tal | "},
    {{"--story", "-n", ""}, "refused: -n behöver ett tal | "},
    {{"--story", "-n", "0"}, "refused: -n tar ett heltal från 1 till 2147483647, inte:  | 0"},
    {{"--story", "-n", "-5"}, "refused: -n tar ett heltal från 1 till 2147483647, inte:  | -5"},
    {{"--story", "-n", "+5"}, "refused: -n tar ett heltal från 1 till 2147483647, inte:  | +5"},
    {{"--story", "-n", "2147483647"}, "story length 2147483647"},
    {{"--story", "-n", "2147483648"},
     "refused: -n tar ett heltal från 1 till 2147483647, inte:  | 2147483648"},
    {{"--story", "-n", "99999999999"},
     "refused: -n tar ett heltal från 1 till 2147483647, inte:  | 99999999999"},
    {{"--story", "-n1e3"}, "refused: -n tar ett heltal från 1 till 2147483647, inte:  | 1e3"},
    {{"--story", "-n", "5", "--length=6"}, "refused: samma flagga två gånger:  | --length"},
    {{"--story", "-n", "5", "-n6"}, "refused: samma flagga två gånger:  | -n"},
    {{"--story", "--which"}, "story which"},
    {{"--story", "--which", "--which"}, "refused: samma flagga två gånger:  | --which"},
    {{"--story", "--which=1"}, "refused: okänd flagga:  | --which=1"},
    {{"--story", "--today"}, "story today"},
    {{"--story", "--fresh"}, "story fresh"},
    {{"--story", "--today", "--fresh"}, "refused: --today och --fresh går inte ihop | "},
    {{"--fresh", "--story", "--today"}, "refused: --today och --fresh går inte ihop | "},
    {{"--story", "--today", "--today"}, "refused: samma flagga två gånger:  | --today"},
    {{"--story", "--today=1"}, "refused: okänd flagga:  | --today=1"},
    {{"--short"}, "refused: --short gäller bara med --story | "},
    {{"-l", "--find", "katt"}, "refused: -l gäller bara med --story | "},
    {{"--length", "9"}, "refused: --length gäller bara med --story | "},
    {{"--which", "--list"}, "refused: --which gäller bara med --story | "},
    {{"--today"}, "refused: --today gäller bara med --story | "},
    {{"--fresh", "--find", "x"}, "refused: --fresh gäller bara med --story | "},
    {{"-s", "-l"}, "refused: -s och -l går inte ihop | "},
    {{"--find"}, "refused: --find behöver en text att söka efter | "},
    {{"-m"}, "refused: -m behöver en text att söka efter | "},
    {{"--find", "katt"}, "find text 'katt'"},
    {{"--find", "katt", "14"}, "find keys 14 text 'katt'"},
    {{"--find", "katt", "7"},
     "refused: --find väljer sorter med siffror från 1 till 5, var och en en gång, inte:  | 7"},
    {{"--find", "katt", "rim"},
     "refused: --find väljer sorter med siffror från 1 till 5, var och en en gång, inte:  | rim"},
    {{"--find", "katt", "-C", "x"}, "find -C x text 'katt'"},
    {{"-m", "en katt"}, "find text 'en katt'"},
    {{"-mkatt", "2"}, "find keys 2 text 'katt'"},
    {{"--find=katt", "3"}, "find keys 3 text 'katt'"},
    {{"--find=", "3"}, "refused: --find behöver en text att söka efter | "},
    {{"--find", ""}, "refused: --find behöver en text att söka efter | "},
    {{"-m", " \t\n "}, "refused: -m behöver en text att söka efter | "},
    {{"--find", "-", "3"}, "find keys 3 text '-'"},
    {{"--find", "--list"}, "find text '--list'"},
    {{"--find", "a", "-m", "b"}, "refused: samma flagga två gånger:  | -m"},
    {{"--find", "a", "--find=b"}, "refused: samma flagga två gånger:  | --find"},
    {{"--find", "-E", "k.tt"}, "find text 'k.tt' pattern"},
    {{"--find", "--regex", "k.tt", "14"}, "find keys 14 text 'k.tt' pattern"},
    {{"-E", "-m", "k.tt"}, "find text 'k.tt' pattern"},
    {{"--find", "k.tt", "1", "--regex"}, "find keys 1 text 'k.tt' pattern"},
    {{"--find=-E"}, "find text '-E'"},
    {{"-m-E"}, "find text '-E'"},
    {{"--find", "-E"}, "refused: --find behöver en text att söka efter | "},
    {{"--find", "-E", "-E"}, "find text '-E' pattern"},
    {{"-m", "-E", "x", "-E"}, "refused: samma flagga två gånger:  | -E"},
    {{"--find", "x", "-E", "--regex"}, "refused: samma flagga två gånger:  | --regex"},
    {{"-E"}, "refused: -E gäller bara med --find | "},
    {{"--regex", "--story"}, "refused: --regex gäller bara med --find | "},
    {{"-E", "--list"}, "refused: -E gäller bara med --find | "},
    {{"--regex=1", "--find", "x"}, "refused: okänd flagga:  | --regex=1"},
    {{"-Ex", "--find", "x"}, "refused: okänd flagga:  | -Ex"},
    {{"--list"}, "list"},
    {{"--list", "52"}, "list keys 52"},
    {{"--list=4"}, "list keys 4"},
    {{"--list", "6"},
     "refused: --list väljer sorter med siffror från 1 till 5, var och en en gång, inte:  | 6"},
    {{"--list=0"},
     "refused: --list väljer sorter med siffror från 1 till 5, var och en en gång, inte:  | 0"},
    {{"--list", "--list=1"}, "refused: samma flagga två gånger:  | --list"},
    {{"--list", "-s"}, "refused: -s gäller bara med --story | "},
    {{"--story", "--list"}, "refused: --story och --list går inte ihop | "},
    {{"--list", "--story"}, "refused: --story och --list går inte ihop | "},
    {{"--find", "katt", "--story"}, "refused: --story och --find går inte ihop | "},
    {{"--story", "--find", "x", "--list"}, "refused: --story och --find går inte ihop | "},
    {{"--story", "--width", "40"}, "story width 40"},
    {{"--width=1", "--list"}, "list width 1"},
    {{"--find", "x", "--width", "2147483647"}, "find text 'x' width 2147483647"},
    {{"--list", "--width", "0"},
     "refused: --width tar ett heltal från 1 till 2147483647, inte:  | 0"},
    {{"--list", "--width", "-3"},
     "refused: --width tar ett heltal från 1 till 2147483647, inte:  | -3"},
    {{"--list", "--width=4x"},
     "refused: --width tar ett heltal från 1 till 2147483647, inte:  | 4x"},
    {{"--list", "--width", "2147483648"},
     "refused: --width tar ett heltal från 1 till 2147483647, inte:  | 2147483648"},
    {{"--list", "--width="}, "refused: --width behöver ett tal | "},
    {{"--list", "--width"}, "refused: --width behöver ett tal | "},
    {{"--width", "40"}, "refused: --width gäller bara med --story, --find eller --list | "},
    {{"--width", "40", "--help"},
     "refused: --width gäller bara med --story, --find eller --list | "},
    {{"--story", "--width", "40", "--width=30"}, "refused: samma flagga två gånger:  | --width"},
    {{"--widths", "40"}, "refused: okänd flagga:  | --widths"},
    {{"--bogus"}, "refused: okänd flagga:  | --bogus"},
    {{"-hx"}, "refused: okänd flagga:  | -hx"},
    {{"-x"}, "refused: okänd flagga:  | -x"},
    {{"--help=yes"}, "refused: okänd flagga:  | --help=yes"},
    {{"--version=1"}, "refused: okänd flagga:  | --version=1"},
    {{"--storyx"}, "refused: okänd flagga:  | --storyx"},
    {{"--list1"}, "refused: okänd flagga:  | --list1"},
    {{"--help", "--bogus"}, "refused: okänd flagga:  | --bogus"},
    {{"--story", "\033[2J"},
     "refused: --story väljer sorter med siffror från 1 till 5, var och en en gång, inte:  | "
     "\033[2J"},
    {{"\033-", "--\001"}, "refused: okänd flagga:  | --\001"},
    {{"--\001"}, "refused: okänd flagga:  | --\001"},
    {{"--story", "--short", "--long", "--today", "--fresh"},
     "refused: --short och --long går inte ihop | "},
    {{"--story", "-s", "-n", "9", "--which", "--fresh", "--width", "50", "-C", "d", "15"},
     "story -C d short length 9 which fresh width 50"},
};

// Makes one test of each row, numbered from 0: Lines/CommandLineOutcomeTest.IsReadAsItAlwaysWas/0
// is the empty command line. A row put in the middle shifts the numbers after it, which matters to
// a --gtest_filter that names one.
INSTANTIATE_TEST_SUITE_P(Lines, CommandLineOutcomeTest, testing::ValuesIn(kOutcomeCases));

}  // namespace
}  // namespace fnissare
