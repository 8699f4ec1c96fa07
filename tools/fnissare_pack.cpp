// fnissare-pack: story text to record files and back.
#include <iostream>
#include <string_view>
#include <vector>

#include "output_file.h"
#include "story_pack.h"

int main(int argc, char** argv) {
  fnissare::OutputFile::RemoveTemporaryOnSignals();
  const std::vector<std::string_view> args(argv + 1, argv + argc);
  return fnissare::RunPackCommand(args, std::cout, std::cerr);
}
