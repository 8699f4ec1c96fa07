// Standard input, output and error as the program needs them: open, whatever it was started
// with.
#pragma once

namespace fnissare {

// Which of the standard streams the program was started without.
struct ClosedStreams {
  bool input = false;
  bool output = false;
  bool error = false;
};

// Opens /dev/null on each of descriptors 0, 1 and 2 that is closed, so that no file the
// program opens later takes one of their numbers. Runs first, before anything else opens a
// descriptor.
ClosedStreams OpenClosedStandardStreams();

}  // namespace fnissare
