// The command line of fnissare-pack: its options, how they are read, and the help and usage
// they give.
#pragma once

#include <iosfwd>
#include <span>
#include <string_view>
#include <vector>

#include "runtime/option_help.h"

namespace fnissare {

// The command line of fnissare-pack, without the program name; returns the exit status. An
// output of "-" goes to `out`.
int RunPackCommand(std::span<const std::string_view> args, std::ostream& out, std::ostream& err);

// The options of that command line, in the order --help lists them.
std::vector<OptionName> PackOptionNames();

}  // namespace fnissare
