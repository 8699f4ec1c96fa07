// The program's own screens, recorded frame by frame as its routines present them.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "runtime/text_screen.h"
#include "terminal/display.h"

namespace fnissare::bench {

struct Frame {
  TextScreen screen;
  CursorView cursor;
  size_t keys_left = 0;  // keys not yet read when the frame was shown
};

// Runs the menus on these keys (a byte a key) in a scratch folder that holds the shipped story
// files, and returns every frame shown until the keys ran out.
std::vector<Frame> RecordFrames(std::string_view keys);

}  // namespace fnissare::bench
