// ncurses drawing the same screen model, as the peer whose output bytes we compare with.
#pragma once

#include <array>
#include <cstddef>
#include <cstdio>

#include "runtime/text_screen.h"
#include "terminal/display.h"
#include "terminal/terminal_caps.h"

struct screen;

namespace fnissare::bench {

class CursesPeer {
 public:
  enum class Sink { kCountingPipe, kDevNull };

  // An xterm-256color terminal of 25 x 80 that ncurses believes blank, given the colours ours
  // sends in `colours`: the 16 ANSI ones, or with the PC colours far from those taken from the
  // 256. Its output goes to a pipe that counts the bytes, or to /dev/null as ours does when its
  // time is taken.
  explicit CursesPeer(ColorMode colours, Sink sink = Sink::kCountingPipe);
  ~CursesPeer();
  CursesPeer(const CursesPeer&) = delete;
  CursesPeer& operator=(const CursesPeer&) = delete;

  // Draws the model and refreshes; returns the bytes ncurses wrote for it (0 on /dev/null).
  size_t Show(const TextScreen& model, CursorView cursor);
  // The next Show repaints everything, as after a fresh start.
  void Forget();

 private:
  int drain_fd_ = -1;
  std::FILE* out_ = nullptr;
  std::FILE* in_ = nullptr;
  struct screen* terminal_ = nullptr;
  int cursor_visible_ = -1;
  std::array<std::array<Cell, kCols>, kRows> drawn_{};  // what ncurses' window holds
  bool drawn_valid_ = false;
};

}  // namespace fnissare::bench
