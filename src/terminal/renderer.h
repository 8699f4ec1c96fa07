// Shows the screen model on a terminal: the frame planner's frames, one write each.
#pragma once

#include <string>

#include "terminal/charset.h"
#include "terminal/display.h"
#include "terminal/frame_plan.h"
#include "terminal/terminal_caps.h"

namespace fnissare {

class Renderer : public Display {
 public:
  // `write_fd` receives the frames; the terminal is `rows` x `cols`, can do what `caps` says
  // and writes `charset`.
  Renderer(int write_fd, const TerminalCaps& caps, int rows, int cols,
           const Charset& charset = Charset());
  // An ECMA-48 terminal with colours as `mode` says.
  Renderer(int write_fd, ColorMode mode, int rows, int cols, const Charset& charset = Charset());

  void OnCleared() override { planner_.OnCleared(); }
  void OnScrolled(int bottom) override { planner_.OnScrolled(bottom); }
  void OnBell() override { planner_.OnBell(); }

  void Present(const ScreenImage& screen, CursorView cursor) override;
  void Restore(const ScreenImage& screen) override;
  // The size asked of the terminal again; after a return from a stop, its state too.
  void Resized() override;
  void Resumed() override;

  // A new terminal size: the next frame repaints everything.
  void Resize(int rows, int cols) { planner_.Resize(rows, cols); }

  // The bytes of the next frame without sending them (benchmarks and tests).
  std::string BuildFrame(const ScreenImage& screen, CursorView cursor) {
    return planner_.BuildFrame(screen, cursor);
  }

 private:
  int fd_;
  FramePlanner planner_;
};

}  // namespace fnissare
