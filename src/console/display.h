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
  // Hands the output back: the last screen stays, the cursor shows at the print position.
  virtual void Restore(TextScreen& screen) = 0;
};

}  // namespace fnissare
