// The two boxed greetings at start and the boxed farewell at the end.
#pragma once

#include "runtime/console.h"

namespace fnissare {

// The counting pause that holds each of these screens; where a user watches, at least a second.
void BusyDelay(Console& console);

void TitleScreen(Console& console);
// Ends the program after the farewell (does not return).
[[noreturn]] void FarewellScreen(Console& console);

}  // namespace fnissare
