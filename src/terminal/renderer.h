// Shows the screen model on a terminal: the frame planner's frames, one write each, or, while
// keys are typed ahead, several whole frames in one write.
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
  // Holds the frame with those before it, up to kHeldBytesMax.
  void PresentAhead(const ScreenImage& screen, CursorView cursor) override;
  void Restore(const ScreenImage& screen) override;
  // The size asked of the terminal again; after a return from a stop, its state too.
  void Resized() override;
  void Resumed() override;

  // A new terminal size: the next frame repaints everything.
  void Resize(int rows, int cols) { planner_.Resize(rows, cols); }

  // No write holds more than the held bytes' limit, but for a frame larger on its own.
  static constexpr size_t kHeldBytesMax = fnissare::kHeldBytesMax;

  // The bytes of the next frame without sending them (benchmarks and tests).
  std::string BuildFrame(const ScreenImage& screen, CursorView cursor) {
    return planner_.BuildFrame(screen, cursor);
  }

 private:
  // Adds a frame to those held.
  void HoldFrame(const ScreenImage& screen, CursorView cursor);
  // Where the held frames have passed the limit, sends those before the last, which starts at
  // `frame_start`, and keeps the last.
  void SendBeyond(size_t frame_start);
  void SendHeld();

  int fd_;
  FramePlanner planner_;
  std::string held_;  // whole frames, in order, not yet sent
};

}  // namespace fnissare
