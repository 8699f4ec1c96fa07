#include "flow/command_line.h"

#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstring>
#include <string>

#include "flow/installed_stories.h"
#include "flow/one_story.h"
#include "flow/plain_output.h"
#include "terminal/charset.h"
#include "terminal/cp437.h"
#include "terminal/write_all.h"

#ifndef FNISSARE_VERSION
#define FNISSARE_VERSION "2.55"
#endif

namespace fnissare {
namespace {

// The folder of the shipped stories stands between the two parts of the help in the host's own
// characters.
constexpr std::string_view kUsage =
    "Användning: fnissare [-C MAPP] [--story [1-5]] [--help] [--version]\n"_cp437;
constexpr std::string_view kMoreHelp = "Mer om flaggorna: fnissare --help\n"_cp437;
constexpr std::string_view kHelpBeforeFolder =
    "\n"
    "Visar roliga historier på svenska, en i taget, på en textskärm i terminalen\n"
    "(minst 80 x 24 tecken), och låter dig lägga in egna.\n"
    "\n"
    "Programmet läser och skriver historierna i den mapp där det startas:\n"
    "  DET_DU.DAT     1  Det du.....\n"
    "  FRÄCKISA.DAT   2  Fräcka historier\n"
    "  DÅLIGA.DAT     3  Dåliga historier\n"
    "  RIM.DAT        4  Rim\n"
    "  FNISSARE.INF   5  information om programmet\n"
    "En fil som saknas skapas tom. Historierna som följer med programmet finns i\n"
    "  "_cp437;
constexpr std::string_view kHelpAfterFolder =
    "\n"
    "Kopiera dem till en egen mapp och starta programmet där.\n"
    "\n"
    "Flaggor:\n"
    "  -C MAPP          gå till MAPP först, som make, git och tar gör\n"
    "  --story [1-5]    skriv ut en hel slumpvis vald historia som vanlig text och\n"
    "                   sluta: av sorterna med de siffrorna (--story 134), utan\n"
    "                   siffra av någon av de fyra första. Varje historia är lika\n"
    "                   trolig. Skapar och ändrar inga filer.\n"
    "  --help           visa den här hjälpen och sluta\n"
    "  --version        visa versionen och sluta\n"_cp437;
// After the line with the program and its version.
constexpr std::string_view kVersionTail =
    "Copyright (c) 2026 the FNISSARE authors\n"
    "Licens: MIT <https://opensource.org/licenses/MIT>\n"
    "Det här är fri programvara: du får ändra den och sprida den vidare.\n"
    "Den lämnas UTAN GARANTI, så långt lagen tillåter.\n"_cp437;
constexpr std::string_view kBadStoryKey =
    "--story väljer sorter med siffror från 1 till 5, var och en en gång, inte: "_cp437;

CommandLine Refused(std::string_view what, std::string_view argument = {}) {
  CommandLine refused;
  refused.action = CommandLine::Action::kUsageError;
  refused.error = what;
  refused.argument = argument;
  return refused;
}

bool AreStoryKeys(std::string_view text) {
  if (text.empty()) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] < '1' || text[i] > '5' || text.find(text[i], i + 1) != std::string_view::npos) {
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

}  // namespace

CommandLine ParseCommandLine(std::span<const std::string_view> args) {
  CommandLine command;
  bool help = false;
  bool version = false;
  bool story = false;
  bool options_end = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    // Words that are no options are ignored, as the program always ignored its arguments.
    if (options_end || arg.size() < 2 || arg[0] != '-') continue;
    if (arg == "--") {
      options_end = true;
    } else if (arg == "--help") {
      help = true;
    } else if (arg == "--version") {
      version = true;
    } else if (arg == "--story") {
      story = true;
      command.story_keys.clear();
      // The digits are optional; the next argument is them unless it is an option.
      if (i + 1 < args.size() && !args[i + 1].starts_with('-')) {
        const std::string_view digits = args[++i];
        if (!AreStoryKeys(digits)) return Refused(kBadStoryKey, digits);
        command.story_keys = digits;
      }
    } else if (arg.starts_with("--story=")) {
      const std::string_view digits = arg.substr(8);
      if (!AreStoryKeys(digits)) return Refused(kBadStoryKey, digits);
      story = true;
      command.story_keys = digits;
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
  if (help) {
    command.action = CommandLine::Action::kHelp;
  } else if (version) {
    command.action = CommandLine::Action::kVersion;
  } else if (story) {
    command.action = CommandLine::Action::kStory;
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
      return Print(charset, charset.Text(kUsage) + charset.Text(kHelpBeforeFolder) +
                                std::string(ConfiguredStoryFolder()) +
                                charset.Text(kHelpAfterFolder));
    case CommandLine::Action::kVersion:
      return Print(charset, "fnissare " FNISSARE_VERSION "\n" + charset.Text(kVersionTail));
    default:
      break;
  }
  for (const std::string& folder : command.folders) {
    if (::chdir(folder.c_str()) != 0) {
      Complain(STDERR_FILENO, charset, "-C "_cp437, folder + ": " + std::strerror(errno));
      return 1;
    }
  }
  if (command.action == CommandLine::Action::kStory) {
    return PrintOneStory(command.story_keys, command.story_choice, charset, STDOUT_FILENO,
                         STDERR_FILENO);
  }
  return std::nullopt;
}

}  // namespace fnissare
