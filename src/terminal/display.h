// Where the screen model is shown: a terminal (renderer) or a plain byte stream.
#pragma once

namespace fnissare {

class TextScreen;

enum class CursorShape { kUnderline, kBlock };

struct CursorView {
  bool visible = false;
  CursorShape shape = CursorShape::kUnderline;
};

class Display {
 public:
  virtual ~Display() = default;
  // Sends what changed since the last call; called before every key wait and pause.
  virtual void Present(TextScreen& screen, CursorView cursor) = 0;
  // Before a wait for redirected input whose next key has already arrived: no one waits on
  // this frame, so a display may send it together with a later one.
  virtual void PresentAhead(TextScreen& screen, CursorView cursor) { Present(screen, cursor); }
  // Hands the output back: the last screen stays, the cursor shows at the print position.
  virtual void Restore(TextScreen& screen) = 0;
};

}  // namespace fnissare
