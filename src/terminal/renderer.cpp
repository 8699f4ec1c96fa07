#include "terminal/renderer.h"

#include "streams/write_all.h"
#include "terminal/terminal.h"

namespace fnissare {

Renderer::Renderer(int write_fd, const TerminalCaps& caps, int rows, int cols,
                   const Charset& charset)
    : fd_(write_fd), planner_(caps, rows, cols, charset.glyphs()) {}

Renderer::Renderer(int write_fd, ColorMode mode, int rows, int cols, const Charset& charset)
    : Renderer(write_fd, TerminalCaps::Ecma48(mode), rows, cols, charset) {}

// A write the terminal does not take means it went away; the input will tell the program to
// end.
void Renderer::Present(const ScreenImage& screen, CursorView cursor) {
  HoldFrame(screen, cursor);
  SendHeld();
}

void Renderer::PresentAhead(const ScreenImage& screen, CursorView cursor) {
  HoldFrame(screen, cursor);
}

void Renderer::Restore(const ScreenImage& screen) {
  const size_t before = held_.size();
  held_ += planner_.HandBackFrame(screen);
  SendBeyond(before);
  SendHeld();
}

// The frame is planned straight into the held bytes, which keep their room from frame to frame.
void Renderer::HoldFrame(const ScreenImage& screen, CursorView cursor) {
  const size_t before = held_.size();
  planner_.AppendFrame(held_, screen, cursor);
  SendBeyond(before);
}

void Renderer::SendBeyond(size_t frame_start) {
  if (frame_start == 0 || held_.size() <= kHeldBytesMax) return;
  WriteAll(fd_, std::string_view(held_).substr(0, frame_start));
  held_.erase(0, frame_start);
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
