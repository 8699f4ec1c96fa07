// The terminal's capabilities from its terminfo description, read once at start.
#pragma once

#include <optional>

#include "terminal/terminal_caps.h"

namespace fnissare {

// What the terminal named `term` can do. An unset TERM, or one terminfo does not know, gets
// the ECMA-48 subset; none for a terminal that cannot place its cursor (TERM=dumb), which gets
// the plain stream of a redirected output. `colorterm` is the COLORTERM variable.
std::optional<TerminalCaps> ReadTerminalCaps(const char* term, const char* colorterm);

}  // namespace fnissare
