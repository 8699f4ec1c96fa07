// The program's own screens, recorded frame by frame as its routines present them.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "runtime/text_screen.h"
#include "terminal/display.h"

namespace fnissare::bench {

// What a display heard of the model since the frame before.
struct Heard : ScreenObserver {
  int clears = 0;
  int window_scrolls = 0;
  int full_scrolls = 0;
  int bells = 0;

  void OnCleared() override { ++clears; }
  void OnScrolled(int bottom) override {
    ++(bottom == kWindowRows ? window_scrolls : full_scrolls);
  }
  void OnBell() override { ++bells; }
  // Tells `observer` the same, in the order that matters to a renderer: clears first.
  void Replay(ScreenObserver& observer) const;
};

struct Frame {
  TextScreen screen;
  CursorView cursor;
  size_t keys_left = 0;  // keys not yet read when the frame was shown
  Heard heard;
};

// Tells a renderer that starts at `frame` what it needs of the frames before: that the screen
// was cleared, if it was.
void Prime(const Frame& frame, ScreenObserver& observer);

// Runs the menus on these keys (a byte a key) in a scratch folder that holds the shipped story
// files, and returns every frame shown until the keys ran out.
std::vector<Frame> RecordFrames(std::string_view keys);

}  // namespace fnissare::bench
