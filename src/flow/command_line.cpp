#include "flow/command_line.h"

#include <unistd.h>

#include <array>
#include <cerrno>
#include <clocale>
#include <cstring>
#include <string>

#include "flow/category_table.h"
#include "flow/installed_stories.h"
#include "flow/one_story.h"
#include "flow/plain_output.h"
#include "flow/story_search.h"
#include "runtime/option_help.h"
#include "runtime/version_text.h"
#include "streams/write_all.h"
#include "terminal/charset.h"
#include "terminal/terminal.h"
#include "text/cp437.h"

namespace fnissare {
namespace {

// The folder of the shipped stories stands between the two parts of the help in the host's own
// characters.
constexpr std::string_view kUsage =
    "Användning: fnissare [-C MAPP] [--story [SIFFROR] [-s | -l] [-n N] [--which]]\n"
    "       fnissare [-C MAPP] --find [-E] TEXT [SIFFROR] | --list [SIFFROR]\n"_cp437;
constexpr std::string_view kMoreHelp = "Mer om flaggorna: fnissare --help\n"_cp437;
constexpr std::string_view kHelpBeforeFolder =
    "Visar roliga historier på svenska, en i taget, på en textskärm i terminalen\n"
    "(minst 80 x 24 tecken) och låter dig lägga in egna. Filerna ligger i mappen\n"
    "där den startas: 1 DET_DU.DAT, 2 FRÄCKISA.DAT, 3 DÅLIGA.DAT, 4 RIM.DAT, 5\n"
    "FNISSARE.INF (information); en som saknas skapas tom. Programmets egna finns i\n"
    "  "_cp437;
constexpr std::string_view kHelpAfterFolder =
    "\n"
    "Kopiera dem till en egen mapp och starta programmet där.\n"
    "\n"_cp437;
// Begins with a blank because the option's name is put straight before it.
constexpr std::string_view kBadKeys =
    " väljer sorter med siffror från 1 till 5, var och en en gång, inte: "_cp437;
constexpr std::string_view kBadLength = " tar ett heltal från 1 till 2147483647, inte: "_cp437;
constexpr std::string_view kTwice = "samma flagga två gånger: "_cp437;
// What a text to look for is empty when it holds nothing else.
constexpr std::string_view kBlanks = " \t\n\r\v\f";

// The options, in the order --help lists them.
enum class Option {
  kFolder,
  kStory,
  kShort,
  kLong,
  kLength,
  kWhich,
  kToday,
  kFresh,
  kFind,
  kPattern,
  kList,
  kWidth,
  kHelp,
  kVersion,
};
constexpr size_t kOptionCount = static_cast<size_t>(Option::kVersion) + 1;
constexpr uint32_t Bit(Option option) { return uint32_t{1} << static_cast<size_t>(option); }
constexpr uint32_t kStoryCommands = Bit(Option::kStory) | Bit(Option::kFind) | Bit(Option::kList);

// What an option reads after its name: joined to it ("--width=40", "-n40") or as the next
// argument.
enum class Takes {
  kNothing,
  kFolder,  // whatever follows, also a word starting with "-"
  kNumber,  // whatever follows, which must be a whole number
  kKeys,    // digits, when the next argument is not an option
  kText,    // whatever follows, -E allowed before it, then digits as for kKeys
};

// Where --help names an option.
enum class Listed {
  kOwnRow,
  kOnRowBefore,   // beside the option before it, which gives the text for both
  kInTextBefore,  // in the text of the option before it
};

struct ProgramOption {
  Option option;
  OptionName names;  // the value in --help's words
  Takes takes = Takes::kNothing;
  bool repeatable = false;  // given twice, the line is not refused
  bool command = false;     // one of the story commands, of which a line holds one at most
  uint32_t not_with = 0;    // the options of a later row it cannot be given with
  uint32_t only_with = 0;   // it needs one of these; 0 when it needs none
  Listed listed = Listed::kOwnRow;
  std::string_view help = {};  // rows of --help, each ending in a line break
};

constexpr ProgramOption kProgramOptions[] = {
    {.option = Option::kFolder,
     .names = {"-C", "", "MAPP"},
     .takes = Takes::kFolder,
     .repeatable = true,
     .help = "gå till MAPP först, som make, git och tar gör\n"_cp437},
    {.option = Option::kStory,
     .names = {"", "--story", "[SIFFROR]"},
     .takes = Takes::kKeys,
     .command = true,
     .help = "en slumpvis vald hel historia av sorterna 1-5, utan 1-4\n"_cp437},
    {.option = Option::kShort,
     .names = {"-s", "--short", ""},
     .not_with = Bit(Option::kLong),
     .only_with = Bit(Option::kStory),
     .help = "bara korta historier, högst N tecken, eller längre\n"_cp437},
    {.option = Option::kLong,
     .names = {"-l", "--long", ""},
     .only_with = Bit(Option::kStory),
     .listed = Listed::kOnRowBefore},
    {.option = Option::kLength,
     .names = {"-n", "--length", "N"},
     .takes = Takes::kNumber,
     .only_with = Bit(Option::kStory),
     .help = "N för -s och -l, 160 utan; blanka i följd räknas som ett\n"_cp437},
    {.option = Option::kWhich,
     .names = {"", "--which", ""},
     .only_with = Bit(Option::kStory),
     .help = "först en rad (FILNAMN) och en rad %, som andra program\n"_cp437},
    {.option = Option::kToday,
     .names = {"", "--today", ""},
     .not_with = Bit(Option::kFresh),
     .only_with = Bit(Option::kStory),
     .help = "dagens historia, eller ingen två gånger förrän alla visats\n"_cp437},
    {.option = Option::kFresh,
     .names = {"", "--fresh", ""},
     .only_with = Bit(Option::kStory),
     .listed = Listed::kOnRowBefore},
    {.option = Option::kFind,
     .names = {"-m", "--find", "TEXT"},
     .takes = Takes::kText,
     .command = true,
     .help = "skriv ut varje hel historia som innehåller TEXT, vare sig\n"
             "med stora eller små bokstäver, åtskilda av rader med % så\n"
             "att fnissare-pack packar dem igen (--find katt 14)\n"_cp437},
    {.option = Option::kPattern,
     .names = {"-E", "--regex", ""},
     .only_with = Bit(Option::kFind),
     .help = "TEXT för --find är ett reguljärt uttryck som för grep -E\n"_cp437},
    {.option = Option::kList,
     .names = {"", "--list", "[SIFFROR]"},
     .takes = Takes::kKeys,
     .command = true,
     .help = "sorterna med antal historier och andel (--list 134)\n"_cp437},
    {.option = Option::kWidth,
     .names = {"", "--width", "N"},
     .takes = Takes::kNumber,
     .only_with = kStoryCommands,
     .help = "bryt rader vid N tecken, utan vid en terminal under 80\n"_cp437},
    // Both end the run at once, so saying them twice does no harm.
    {.option = Option::kHelp,
     .names = {"-h", "--help", ""},
     .repeatable = true,
     .help = "visa den här hjälpen, --version versionen, och sluta\n"_cp437},
    {.option = Option::kVersion,
     .names = {"", "--version", ""},
     .repeatable = true,
     .listed = Listed::kInTextBefore},
};
static_assert(std::size(kProgramOptions) == kOptionCount);

// Where the text of each option starts on its row.
constexpr size_t kHelpColumn = 21;

// The option rows of --help, in code page 437.
std::string OptionRows() {
  std::string rows;
  for (size_t i = 0; i < std::size(kProgramOptions); ++i) {
    const ProgramOption& option = kProgramOptions[i];
    if (option.listed != Listed::kOwnRow) continue;
    std::string names = option.names.Shown();
    for (size_t next = i + 1;
         next < std::size(kProgramOptions) && kProgramOptions[next].listed == Listed::kOnRowBefore;
         ++next) {
      (names += ", ") += kProgramOptions[next].names.Shown();
    }
    rows += OptionHelpRows(names, option.help, kHelpColumn);
  }
  return rows;
}

// The option `arg` names, with the value joined to it: after "=" to a long name, straight after
// a short one. `given` gets the name it was given by.
const ProgramOption* FindOption(std::string_view arg, std::optional<std::string_view>& value,
                                std::string_view& given) {
  for (const ProgramOption& option : kProgramOptions) {
    const std::optional<OptionMatch> match =
        MatchOption(option.names, option.takes != Takes::kNothing, true, arg);
    if (!match) continue;
    given = match->given;
    value = match->value;
    return &option;
  }
  value.reset();
  given = arg;
  return nullptr;
}

// "--story", "--find" or "--story, --find eller --list": the long names of `options`.
std::string NamesOf(uint32_t options) {
  std::vector<std::string_view> names;
  for (const ProgramOption& option : kProgramOptions) {
    if ((options & Bit(option.option)) != 0) names.push_back(option.names.name);
  }
  std::string said;
  for (size_t i = 0; i < names.size(); ++i) {
    if (i > 0) said += i + 1 == names.size() ? " eller " : ", ";
    said += names[i];
  }
  return said;
}

CommandLine UsageError(std::string_view what, std::string_view argument = {}) {
  CommandLine refused;
  refused.action = CommandLine::Action::kUsageError;
  refused.error = what;
  refused.argument = argument;
  return refused;
}

std::string BadKeys(std::string_view option) { return std::string(option) + std::string(kBadKeys); }

std::string NeedsText(std::string_view option) {
  return std::string(option) + std::string(" behöver en text att söka efter"_cp437);
}

std::string Together(std::string_view first, std::string_view second) {
  return std::string(first) + std::string(" och "_cp437) + std::string(second) +
         std::string(" går inte ihop"_cp437);
}

// A story's length limit: digits only, from 1 to the largest a 32-bit count holds.
std::optional<int64_t> ParseLength(std::string_view text) {
  // Ten characters hold the largest value allowed, and even ten nines fit an int64_t, so the sum
  // below cannot overflow. Leading zeros count towards the ten.
  if (text.empty() || text.size() > 10) return std::nullopt;
  int64_t n = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    // "160" goes 1, 16, 160.
    n = n * 10 + (c - '0');
  }
  if (n < 1 || n > 2147483647) return std::nullopt;
  return n;
}

bool AreStoryKeys(std::string_view text) {
  if (text.empty()) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    if (!FindCategory(text[i]) || text.find(text[i], i + 1) != std::string_view::npos) {
      return false;
    }
  }
  return true;
}

// Prints to standard output; a failed write is the run's failure.
int Print(const Charset& charset, const std::string& text) {
  if (WriteAll(STDOUT_FILENO, text)) return 0;
  Complain(STDERR_FILENO, charset, "kan inte skriva: "_cp437, std::strerror(errno));
  return 1;
}

// The width rows are wrapped to: that of --width, else that of a terminal narrower than the
// screen's 80 columns; 0, no wrapping, for anything else, so that what scripts read stays as it
// was.
size_t OutputWidth(size_t asked) {
  if (asked > 0) return asked;
  if (!IsTerminal(STDOUT_FILENO)) return 0;
  const int cols = QueryTerminalSize(STDOUT_FILENO, {0, 0}).cols;
  return cols > 0 && cols < 80 ? static_cast<size_t>(cols) : 0;
}

}  // namespace

CommandLine ParseCommandLine(std::span<const std::string_view> args) {
  CommandLine command;
  bool options_end = false;
  // Each option as it was written, empty while it was not.
  std::array<std::string_view, kOptionCount> given{};
  const auto seen = [&given](Option option) -> std::string_view& {
    return given[static_cast<size_t>(option)];
  };
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    // Words that are no options are ignored, as the program always ignored its arguments.
    if (options_end || arg.size() < 2 || arg[0] != '-') continue;
    if (arg == "--") {
      options_end = true;
      continue;
    }
    std::optional<std::string_view> value;
    std::string_view name;
    const ProgramOption* option = FindOption(arg, value, name);
    if (!option) return UsageError("okänd flagga: "_cp437, arg);
    // Notes an option as given, unless it was already.
    const auto take = [&](const ProgramOption& taken, std::string_view as) {
      std::string_view& before = seen(taken.option);
      if (!taken.repeatable && !before.empty()) return false;
      before = as;
      return true;
    };
    if (!take(*option, name)) return UsageError(kTwice, name);
    // The digits are optional: joined to the option, or the next argument unless it is one.
    const auto take_keys = [&]() -> bool {
      if (!value && i + 1 < args.size() && !args[i + 1].starts_with('-')) value = args[++i];
      if (value && !AreStoryKeys(*value)) return false;
      command.story_keys = value.value_or("");
      return true;
    };
    switch (option->takes) {
      case Takes::kNothing:
        break;
      case Takes::kFolder:
        if (!value && i + 1 < args.size()) value = args[++i];
        if (!value) return UsageError(std::string(name) + std::string(" behöver en mapp"_cp437));
        command.folders.emplace_back(*value);
        break;
      case Takes::kNumber: {
        if (!value && i + 1 < args.size()) value = args[++i];
        if (!value || value->empty()) {
          return UsageError(std::string(name) + std::string(" behöver ett tal"_cp437));
        }
        const std::optional<int64_t> n = ParseLength(*value);
        if (!n) return UsageError(std::string(name) + std::string(kBadLength), *value);
        if (option->option == Option::kWidth) {
          command.width = static_cast<size_t>(*n);
        } else {
          command.story_choice.length = *n;
        }
        break;
      }
      case Takes::kText: {
        // -E may stand between the option and its text.
        std::optional<std::string_view> next_value;
        std::string_view next_name;
        if (!value && i + 1 < args.size()) {
          const ProgramOption* next = FindOption(args[i + 1], next_value, next_name);
          if (next && next->option == Option::kPattern) {
            ++i;
            if (!take(*next, next_name)) return UsageError(kTwice, next_name);
          }
        }
        if (!value) {
          if (i + 1 == args.size()) return UsageError(NeedsText(name));
          // Whatever follows is the text, as with -C, so that one may look for "-".
          value = args[++i];
        }
        if (value->find_first_not_of(kBlanks) == std::string_view::npos) {
          return UsageError(NeedsText(name));
        }
        command.find_text = *value;
        value.reset();
        if (!take_keys()) return UsageError(BadKeys(name), *value);
        break;
      }
      case Takes::kKeys:
        if (!take_keys()) return UsageError(BadKeys(name), *value);
        break;
    }
  }

  // One story command, no two options that do not go together, and each with what it needs.
  std::vector<std::string_view> commands;
  for (const ProgramOption& option : kProgramOptions) {
    if (option.command && !seen(option.option).empty()) commands.push_back(seen(option.option));
  }
  if (commands.size() > 1) return UsageError(Together(commands[0], commands[1]));
  for (const ProgramOption& one : kProgramOptions) {
    for (const ProgramOption& other : kProgramOptions) {
      if ((one.not_with & Bit(other.option)) != 0 && !seen(one.option).empty() &&
          !seen(other.option).empty()) {
        return UsageError(Together(seen(one.option), seen(other.option)));
      }
    }
  }
  for (const ProgramOption& option : kProgramOptions) {
    if (option.only_with == 0 || seen(option.option).empty()) continue;
    bool with = false;
    for (const ProgramOption& other : kProgramOptions) {
      with = with || ((option.only_with & Bit(other.option)) != 0 && !seen(other.option).empty());
    }
    if (!with) {
      return UsageError(std::string(seen(option.option)) + std::string(" gäller bara med "_cp437) +
                        NamesOf(option.only_with));
    }
  }
  const auto has = [&seen](Option option) { return !seen(option).empty(); };
  command.find_pattern = has(Option::kPattern);
  command.story_choice.size = has(Option::kShort)  ? StoryChoice::Size::kShort
                              : has(Option::kLong) ? StoryChoice::Size::kLong
                                                   : StoryChoice::Size::kAny;
  command.story_choice.which = has(Option::kWhich);
  command.story_choice.pick = has(Option::kToday)   ? StoryChoice::Pick::kToday
                              : has(Option::kFresh) ? StoryChoice::Pick::kFresh
                                                    : StoryChoice::Pick::kRandom;

  if (has(Option::kHelp)) {
    command.action = CommandLine::Action::kHelp;
  } else if (has(Option::kVersion)) {
    command.action = CommandLine::Action::kVersion;
  } else if (has(Option::kStory)) {
    command.action = CommandLine::Action::kStory;
  } else if (has(Option::kFind)) {
    command.action = CommandLine::Action::kFind;
  } else if (has(Option::kList)) {
    command.action = CommandLine::Action::kList;
  }
  return command;
}

std::vector<OptionName> ProgramOptionNames() {
  std::vector<OptionName> names;
  for (const ProgramOption& option : kProgramOptions) names.push_back(option.names);
  return names;
}

std::optional<int> RunCommandLine(const CommandLine& command, ClosedStreams closed) {
  if (command.action == CommandLine::Action::kPlay && command.folders.empty()) return std::nullopt;
  std::setlocale(LC_ALL, "");
  const Charset charset = Charset::FromLocale();
  if (command.action == CommandLine::Action::kUsageError) {
    Complain(STDERR_FILENO, charset, command.error, command.argument);
    WriteAll(STDERR_FILENO, charset.Text(std::string(kUsage) + std::string(kMoreHelp)));
    return 2;
  }
  if (command.action != CommandLine::Action::kPlay && closed.output) {
    Complain(STDERR_FILENO, charset, "kan inte skriva: "_cp437, std::strerror(EBADF));
    return 1;
  }
  switch (command.action) {
    case CommandLine::Action::kHelp:
      return Print(charset, charset.Text(kUsage) + "\n" + charset.Text(kHelpBeforeFolder) +
                                std::string(ConfiguredStoryFolder()) +
                                charset.Text(std::string(kHelpAfterFolder) + OptionRows()));
    case CommandLine::Action::kVersion:
      return Print(charset, charset.Text(VersionText("fnissare")));
    default:
      break;
  }
  for (const std::string& folder : command.folders) {
    if (::chdir(folder.c_str()) != 0) {
      Complain(STDERR_FILENO, charset, "-C "_cp437, folder + ": " + std::strerror(errno));
      return 1;
    }
  }
  switch (command.action) {
    case CommandLine::Action::kStory: {
      StoryChoice choice = command.story_choice;
      choice.width = OutputWidth(command.width);
      return PrintOneStory(command.story_keys, choice, charset, STDOUT_FILENO, STDERR_FILENO);
    }
    case CommandLine::Action::kFind:
      return PrintMatchingStories(command.story_keys, command.find_text, command.find_pattern,
                                  charset, STDOUT_FILENO, STDERR_FILENO,
                                  OutputWidth(command.width));
    case CommandLine::Action::kList:
      return ListStories(command.story_keys, charset, STDOUT_FILENO, STDERR_FILENO,
                         OutputWidth(command.width));
    default:
      break;
  }
  return std::nullopt;
}

}  // namespace fnissare
