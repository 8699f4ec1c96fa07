// The end of every run: the report of a failure or a Break, the key prompt, nothing for the
// normal end.
#pragma once

#include <string_view>

#include "runtime/console.h"
#include "runtime/program_end.h"

namespace fnissare {

// The message of a failure number; "Unprintable error" for a number without one.
std::string_view FailureMessage(int number);

// Writes what the end calls for and waits for the key prompt where a user is at both ends.
// Open files are closed by then: the unwinding that brought the end here closed them.
void FinishProgram(Console& console, const ProgramEnd& end);

}  // namespace fnissare
