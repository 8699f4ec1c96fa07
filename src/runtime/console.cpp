#include "runtime/console.h"

#include <chrono>

#include "runtime/program_end.h"
#include "terminal/terminal.h"

namespace fnissare {

void Console::Pause(int ms) {
  Flush();
  if (!output_is_terminal_ || ms <= 0) return;
  ++user_waits_;
  if (pauser_) {
    pauser_(ms);
    return;
  }
  // A stop is served at once, and a resize or a return shows the screen again at once; the
  // time the program stood stopped does not count.
  using Clock = std::chrono::steady_clock;
  std::chrono::nanoseconds left = std::chrono::milliseconds(ms);
  while (left.count() > 0) {
    const Clock::time_point start = Clock::now();
    if (!SleepUnlessWoken(left)) return;
    left -= Clock::now() - start;
    ShowAfterWake(ServeWake());
  }
}

void Console::ShowAfterWake(WakeReason reason) {
  if (reason == WakeReason::kResized) display_.Resized();
  if (reason == WakeReason::kResumed) display_.Resumed();
  Repaint();
}

void Console::Flush(CursorView cursor) {
  last_cursor_ = cursor;
  display_.Present(screen_.image(), cursor);
}

std::optional<Key> Console::WaitKey(CursorView cursor) {
  if (keys_.KeyWaiting()) {
    last_cursor_ = cursor;
    display_.PresentAhead(screen_.image(), cursor);
  } else {
    ++user_waits_;
    Flush(cursor);
  }
  Woken woken = keys_.Wait();
  while (woken.reason != WakeReason::kKey && woken.reason != WakeReason::kEnded) {
    ShowAfterWake(woken.reason);
    woken = keys_.Wait();
  }
  // The cursor stays shown until the next frame, which hides it before drawing: each frame is
  // one write, and the user never sees the cursor where the program draws. A repaint before
  // then shows no cursor.
  last_cursor_ = CursorView{};
  return woken.key;
}

bool Console::WaitAnyInput() {
  ++user_waits_;
  Flush();
  for (;;) {
    const Woken woken = keys_.WaitAnyInput();
    if (woken.reason == WakeReason::kKey) return true;
    if (woken.reason == WakeReason::kEnded) return false;
    ShowAfterWake(woken.reason);
  }
}

uint8_t ReadKey(Console& console) {
  const std::optional<Key> key = console.WaitKey();
  if (!key) EndProgram();
  return key->is_char() ? key->ch : 0;
}

}  // namespace fnissare
