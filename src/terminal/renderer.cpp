#include "terminal/renderer.h"

#include "terminal/terminal.h"
#include "terminal/write_all.h"

namespace fnissare {

Renderer::Renderer(int write_fd, const TerminalCaps& caps, int rows, int cols,
                   const Charset& charset)
    : fd_(write_fd), planner_(caps, rows, cols, charset.glyphs()) {}

Renderer::Renderer(int write_fd, ColorMode mode, int rows, int cols, const Charset& charset)
    : Renderer(write_fd, TerminalCaps::Ecma48(mode), rows, cols, charset) {}

// A write the terminal does not take means it went away; the input will tell the program to
// end.
void Renderer::Present(const ScreenImage& screen, CursorView cursor) {
  Hold(planner_.BuildFrame(screen, cursor));
  SendHeld();
}

void Renderer::PresentAhead(const ScreenImage& screen, CursorView cursor) {
  Hold(planner_.BuildFrame(screen, cursor));
}

void Renderer::Restore(const ScreenImage& screen) {
  Hold(planner_.HandBackFrame(screen));
  SendHeld();
}

void Renderer::Hold(std::string frame) {
  if (held_.size() + frame.size() > kHeldBytesMax) SendHeld();
  if (held_.empty()) {
    held_ = std::move(frame);
  } else {
    held_ += frame;
  }
}

void Renderer::SendHeld() {
  if (held_.empty()) return;
  WriteAll(fd_, held_);
  held_.clear();
}

void Renderer::Resized() {
  const TerminalSize size = QueryTerminalSize(fd_, TerminalSize{planner_.rows(), planner_.cols()});
  planner_.Resize(size.rows, size.cols);
}

void Renderer::Resumed() {
  Resized();
  planner_.ForgetTerminalState();
}

}  // namespace fnissare
