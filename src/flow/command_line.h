// The command line, read once and before anything touches the terminal. A run without
// arguments is the program as it always was; the options print and end, or pick the folder.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "flow/one_story.h"
#include "runtime/option_help.h"
#include "streams/standard_streams.h"

namespace fnissare {

struct CommandLine {
  enum class Action { kPlay, kHelp, kVersion, kStory, kFind, kList, kUsageError };
  Action action = Action::kPlay;
  std::vector<std::string> folders;  // -C, in the order given, each from the one before
  // --story, --find, --list: digits '1' to '5', none for the four categories
  std::string story_keys;
  StoryChoice story_choice;   // --short, --long, --length, --which
  std::string find_text;      // --find: as given, in the locale's codeset
  bool find_pattern = false;  // -E: find_text is an extended regular expression
  size_t width = 0;           // --width: rows wrapped to it; 0 when not given
  std::string error;          // kUsageError: what is wrong (code page 437)
  std::string argument;       // and the argument it is about, as given
};

// The arguments after the program's name.
CommandLine ParseCommandLine(std::span<const std::string_view> args);

// Carries out what the command line asks before the program would start: the folders of -C,
// then any option that prints and ends. Returns the exit status when the run ends there, none
// when the program should start as usual. An option that prints fails when standard output
// was closed at start, as the null device put in its place takes everything.
std::optional<int> RunCommandLine(const CommandLine& command, ClosedStreams closed = {});

// The options of the command line, in the order --help lists them.
std::vector<OptionName> ProgramOptionNames();

}  // namespace fnissare
