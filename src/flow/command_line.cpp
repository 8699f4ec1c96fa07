#include "flow/command_line.h"

#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstring>
#include <string>

#include "flow/category_table.h"
#include "flow/installed_stories.h"
#include "flow/one_story.h"
#include "flow/plain_output.h"
#include "flow/story_search.h"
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
    "\n"
    "  -C MAPP            gå till MAPP först, som make, git och tar gör\n"
    "  --story [SIFFROR]  en slumpvis vald hel historia av sorterna 1-5, utan 1-4\n"
    "  -s, --short, -l, --long  bara korta historier, högst N tecken, eller längre\n"
    "  -n, --length N     N för -s och -l, 160 utan; blanka i följd räknas som ett\n"
    "  --which            först en rad (FILNAMN) och en rad %, som andra program\n"
    "  --today, --fresh   dagens historia, eller ingen två gånger förrän alla visats\n"
    "  -m, --find TEXT    skriv ut varje hel historia som innehåller TEXT, vare sig\n"
    "                     med stora eller små bokstäver, åtskilda av rader med % så\n"
    "                     att fnissare-pack packar dem igen (--find katt 14)\n"
    "  -E, --regex        TEXT för --find är ett reguljärt uttryck som för grep -E\n"
    "  --list [SIFFROR]   sorterna med antal historier och andel (--list 134)\n"
    "  --width N          bryt rader vid N tecken, utan vid en terminal under 80\n"
    "  -h, --help         visa den här hjälpen, --version versionen, och sluta\n"_cp437;
constexpr std::string_view kBadKeys =
    " väljer sorter med siffror från 1 till 5, var och en en gång, inte: "_cp437;
constexpr std::string_view kBadLength = " tar ett heltal från 1 till 2147483647, inte: "_cp437;
constexpr std::string_view kTwice = "samma flagga två gånger: "_cp437;
// What a text to look for is empty when it holds nothing else.
constexpr std::string_view kBlanks = " \t\n\r\v\f";

CommandLine Refused(std::string_view what, std::string_view argument = {}) {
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

// An option by its long name, with "=" and a value joined, or by its short name, with a value
// joined straight after it.
struct OptionWord {
  std::string_view name;  // the name it was given by, as spelt here
  std::optional<std::string_view> value;

  bool Read(std::string_view arg, std::string_view long_name, std::string_view short_name = {}) {
    if (arg == long_name || arg == short_name) {
      value.reset();
    } else if (arg.starts_with(long_name) && arg.size() > long_name.size() &&
               arg[long_name.size()] == '=') {
      value = arg.substr(long_name.size() + 1);
    } else if (!short_name.empty() && arg.starts_with(short_name)) {
      value = arg.substr(short_name.size());
    } else {
      return false;
    }
    name = arg.starts_with("--") ? long_name : short_name;
    return true;
  }
};

// A story's length limit: digits only, from 1 to the largest a 32-bit count holds.
std::optional<int64_t> ParseLength(std::string_view text) {
  if (text.empty() || text.size() > 10) return std::nullopt;
  int64_t n = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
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
  bool help = false;
  bool version = false;
  bool options_end = false;
  // Each option of the story commands as it was written, empty while it was not.
  std::string_view story, find, list, shorter, longer, length, which, today, fresh, pattern, width;
  // -E stands anywhere, also between --find and its text.
  const auto take_pattern = [&](std::string_view given) -> bool {
    if (!pattern.empty()) return false;
    pattern = given;
    command.find_pattern = true;
    return true;
  };
  const auto is_pattern = [](std::string_view arg) { return arg == "-E" || arg == "--regex"; };
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    // Words that are no options are ignored, as the program always ignored its arguments.
    if (options_end || arg.size() < 2 || arg[0] != '-') continue;
    // The digits are optional: joined to the option, or the next argument unless it is one.
    const auto take_keys = [&](OptionWord& word) -> bool {
      if (!word.value && i + 1 < args.size() && !args[i + 1].starts_with('-')) {
        word.value = args[++i];
      }
      if (word.value && !AreStoryKeys(*word.value)) return false;
      command.story_keys = word.value.value_or("");
      return true;
    };
    OptionWord word;
    if (arg == "--") {
      options_end = true;
    } else if (arg == "--help" || arg == "-h") {
      help = true;
    } else if (arg == "--version") {
      version = true;
    } else if (word.Read(arg, "--story") || word.Read(arg, "--list")) {
      std::string_view& seen = word.name == "--story" ? story : list;
      if (!seen.empty()) return Refused(kTwice, word.name);
      seen = word.name;
      if (!take_keys(word)) return Refused(BadKeys(word.name), *word.value);
    } else if (word.Read(arg, "--find", "-m")) {
      if (!find.empty()) return Refused(kTwice, word.name);
      find = word.name;
      if (!word.value && i + 1 < args.size() && is_pattern(args[i + 1])) {
        if (!take_pattern(args[++i])) return Refused(kTwice, args[i]);
      }
      if (!word.value) {
        if (i + 1 == args.size()) return Refused(NeedsText(word.name));
        // Whatever follows is the text, as with -C, so that one may look for "-".
        word.value = args[++i];
      }
      if (word.value->find_first_not_of(kBlanks) == std::string_view::npos) {
        return Refused(NeedsText(word.name));
      }
      command.find_text = *word.value;
      word.value.reset();
      if (!take_keys(word)) return Refused(BadKeys(word.name), *word.value);
    } else if (is_pattern(arg)) {
      if (!take_pattern(arg)) return Refused(kTwice, arg);
    } else if (word.Read(arg, "--length", "-n") || word.Read(arg, "--width")) {
      const bool widths = word.name == "--width";
      std::string_view& seen = widths ? width : length;
      if (!seen.empty()) return Refused(kTwice, word.name);
      seen = word.name;
      if (!word.value && i + 1 < args.size()) word.value = args[++i];
      if (!word.value || word.value->empty()) {
        return Refused(std::string(word.name) + std::string(" behöver ett tal"_cp437));
      }
      const std::optional<int64_t> n = ParseLength(*word.value);
      if (!n) return Refused(std::string(word.name) + std::string(kBadLength), *word.value);
      if (widths) {
        command.width = static_cast<size_t>(*n);
      } else {
        command.story_choice.length = *n;
      }
    } else if (arg == "--short" || arg == "-s" || arg == "--long" || arg == "-l" ||
               arg == "--which" || arg == "--today" || arg == "--fresh") {
      std::string_view& seen = arg == "--which"                  ? which
                               : arg == "--today"                ? today
                               : arg == "--fresh"                ? fresh
                               : arg == "--short" || arg == "-s" ? shorter
                                                                 : longer;
      if (!seen.empty()) return Refused(kTwice, arg);
      seen = arg;
    } else if (arg.starts_with("-C")) {
      if (arg.size() > 2) {
        command.folders.emplace_back(arg.substr(2));
      } else if (i + 1 < args.size()) {
        command.folders.emplace_back(args[++i]);
      } else {
        return Refused("-C behöver en mapp"_cp437);
      }
    } else {
      return Refused("okänd flagga: "_cp437, arg);
    }
  }

  // One thing to do, and what goes with --story only with it.
  std::vector<std::string_view> actions;
  for (const std::string_view given : {story, find, list}) {
    if (!given.empty()) actions.push_back(given);
  }
  if (actions.size() > 1) return Refused(Together(actions[0], actions[1]));
  if (!shorter.empty() && !longer.empty()) return Refused(Together(shorter, longer));
  if (!today.empty() && !fresh.empty()) return Refused(Together(today, fresh));
  for (const std::string_view given : {shorter, longer, length, which, today, fresh}) {
    if (!given.empty() && story.empty()) {
      return Refused(std::string(given) + std::string(" gäller bara med --story"_cp437));
    }
  }
  if (!pattern.empty() && find.empty()) {
    return Refused(std::string(pattern) + std::string(" gäller bara med --find"_cp437));
  }
  if (!width.empty() && actions.empty()) {
    return Refused(std::string(width) +
                   std::string(" gäller bara med --story, --find eller --list"_cp437));
  }
  command.story_choice.size = !shorter.empty()  ? StoryChoice::Size::kShort
                              : !longer.empty() ? StoryChoice::Size::kLong
                                                : StoryChoice::Size::kAny;
  command.story_choice.which = !which.empty();
  command.story_choice.pick = !today.empty()   ? StoryChoice::Pick::kToday
                              : !fresh.empty() ? StoryChoice::Pick::kFresh
                                               : StoryChoice::Pick::kRandom;

  if (help) {
    command.action = CommandLine::Action::kHelp;
  } else if (version) {
    command.action = CommandLine::Action::kVersion;
  } else if (!story.empty()) {
    command.action = CommandLine::Action::kStory;
  } else if (!find.empty()) {
    command.action = CommandLine::Action::kFind;
  } else if (!list.empty()) {
    command.action = CommandLine::Action::kList;
  }
  return command;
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
                                charset.Text(kHelpAfterFolder));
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
