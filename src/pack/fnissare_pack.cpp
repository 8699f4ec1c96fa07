// fnissare-pack: story text to record files and back.
#include <fcntl.h>
#include <unistd.h>

#include <iostream>
#include <string_view>
#include <vector>

#include "pack/output_file.h"
#include "pack/pack_options.h"
#include "streams/standard_streams.h"

int main(int argc, char** argv) {
  // Before anything opens a descriptor: a closed standard stream must not make the output file
  // one of 0-2, or the report would be written among the records.
  const fnissare::ClosedStreams closed = fnissare::OpenClosedStandardStreams();
  // Records or text sent to a standard output it was started without fail, as they would
  // have: its number is kept by a /dev/null that takes no writes.
  if (closed.output) {
    const int unwritable = ::open("/dev/null", O_RDONLY | O_NOCTTY | O_CLOEXEC);
    if (unwritable >= 0) {
      ::dup2(unwritable, STDOUT_FILENO);
      ::close(unwritable);
    }
  }
  fnissare::OutputFile::RemoveTemporaryOnSignals();
  const std::vector<std::string_view> args(argv + 1, argv + argc);
  return fnissare::RunPackCommand(args, std::cout, std::cerr);
}
