// The unit tests link with --wrap=fdatasync: every sync the program's code asks for passes
// through here first, so a test can see when, and in what state, a file is made durable.
#pragma once

#include <functional>

namespace fnissare::testing {

// Runs before each fdatasync with its descriptor; an empty hook stops the watching.
void WatchSyncs(std::function<void(int fd)> hook);

}  // namespace fnissare::testing
