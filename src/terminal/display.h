// Where the screen model is shown: a terminal (renderer) or a plain byte stream. A display
// observes the model, and shows its image when asked.
#pragma once

#include <cstddef>

#include "terminal/screen_cells.h"

namespace fnissare {

// The most a display holds of frames that follow each other while keys wait, before it writes
// them; small enough not to show in the memory a run takes.
inline constexpr size_t kHeldBytesMax = 16 * 1024;

enum class CursorShape { kUnderline, kBlock };

struct CursorView {
  bool visible = false;
  CursorShape shape = CursorShape::kUnderline;
};

class Display : public ScreenObserver {
 public:
  // Sends what changed since the last call; called before every key wait and pause.
  virtual void Present(const ScreenImage& screen, CursorView cursor) = 0;
  // Called instead of Present before a wait whose next key has already arrived. Nobody waits
  // to see this frame, so a display may hold it and send it with later ones, at the latest with
  // the next Present or Restore, which come before every wait that can block.
  virtual void PresentAhead(const ScreenImage& screen, CursorView cursor) {
    Present(screen, cursor);
  }
  // Hands the output back: the last screen stays, the cursor shows at the print position.
  virtual void Restore(const ScreenImage& screen) = 0;
  // The terminal has a new size: the next frame paints everything on it.
  virtual void Resized() {}
  // The terminal was someone else's meanwhile (a stop): the next frame assumes nothing of it.
  virtual void Resumed() {}
};

}  // namespace fnissare
