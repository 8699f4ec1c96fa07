// The unit tests link with --wrap=openat: every openat the program's code makes passes through
// here first, so a test can change the folder at the very moment between a look and an open.
#pragma once

#include <functional>

namespace fnissare::testing {

// Runs before each openat with its folder, name and flags; an empty hook stops the watching.
void WatchOpens(std::function<void(int folder, const char* name, int flags)> hook);

}  // namespace fnissare::testing
