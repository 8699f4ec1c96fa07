// What every screen routine draws on and reads from: the screen model, the keys, the display,
// which observes the model for as long as the console lives.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <utility>

#include "runtime/text_screen.h"
#include "terminal/display.h"
#include "terminal/keyboard.h"

namespace fnissare {

class Console {
 public:
  Console(TextScreen& screen, KeySource& keys, Display& display, bool input_is_terminal,
          bool output_is_terminal)
      : screen_(screen),
        keys_(keys),
        display_(display),
        input_is_terminal_(input_is_terminal),
        output_is_terminal_(output_is_terminal) {
    screen_.Observe(display_);
  }
  ~Console() { screen_.StopObserving(display_); }
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;

  TextScreen& screen() { return screen_; }
  KeySource& keys() { return keys_; }
  Display& display() { return display_; }
  bool output_is_terminal() const { return output_is_terminal_; }
  // The key prompt of a failure report needs a user at both ends.
  bool both_terminal() const { return input_is_terminal_ && output_is_terminal_; }

  // Sends the model's changes; the cursor shows only where a line entry asks for it.
  void Flush(CursorView cursor = {});
  // Shows the screen again as last flushed, as after a signal woke a wait.
  void Repaint() { display_.Present(screen_.image(), last_cursor_); }
  // Shows the screen, then waits `ms` milliseconds where a user is watching.
  void Pause(int ms);
  // Lets pauses pass some other way than by sleeping (a fuzzer runs the program in no time).
  void SetPauser(std::function<void(int ms)> pauser) { pauser_ = std::move(pauser); }
  // Waits for a key press with the screen shown; none when the input has ended.
  std::optional<Key> WaitKey(CursorView cursor = {});
  // Waits for any input with the screen shown; false when the input has ended.
  bool WaitAnyInput();
  // The number of waits and pauses so far that found no key waiting. The user may have taken
  // any time over each, so the files may have changed since.
  uint64_t user_waits() const { return user_waits_; }

 private:
  // Tells the display what woke a wait, and shows the screen again.
  void ShowAfterWake(WakeReason reason);

  TextScreen& screen_;
  KeySource& keys_;
  Display& display_;
  bool input_is_terminal_;
  bool output_is_terminal_;
  CursorView last_cursor_;
  uint64_t user_waits_ = 0;
  std::function<void(int ms)> pauser_;
};

// The single-key read of the menus: a character's code, 0 for a key without one. Shows
// nothing; the end of redirected input ends the program quietly.
uint8_t ReadKey(Console& console);

}  // namespace fnissare
