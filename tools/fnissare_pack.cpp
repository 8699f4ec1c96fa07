// fnissare-pack: story text to record files and back.
#include <iostream>
#include <string_view>
#include <vector>

#include "output_file.h"
#include "story_pack.h"
#include "terminal/standard_streams.h"

int main(int argc, char** argv) {
  // Before anything opens a descriptor: a closed standard stream must not make the output file
  // one of 0-2, or the report would be written among the records.
  fnissare::OpenClosedStandardStreams();
  fnissare::OutputFile::RemoveTemporaryOnSignals();
  const std::vector<std::string_view> args(argv + 1, argv + argc);
  return fnissare::RunPackCommand(args, std::cout, std::cerr);
}
