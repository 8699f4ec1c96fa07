// ncurses drawing the same screen model, as the peer whose output bytes we compare with.
#pragma once

#include <array>
#include <cstddef>
#include <cstdio>

#include "runtime/text_screen.h"
#include "terminal/display.h"

struct screen;

namespace fnissare::bench {

class CursesPeer {
 public:
  enum class Sink { kCountingPipe, kDevNull };

  // An xterm-256color terminal of 25 x 80 that ncurses believes blank. Its output goes to a
  // pipe that counts the bytes, or to /dev/null as ours does when its time is taken.
  explicit CursesPeer(Sink sink = Sink::kCountingPipe);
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
