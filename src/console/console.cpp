/*
 * Brings the display up to date before the program sleeps or waits for a key.
 */
#include "console/console.h"

#include <chrono>
#include <thread>

#include "console/program_end.h"

namespace fnissare {

void Console::Pause(int ms) {
  Flush();
  // Output that is not a terminal is still flushed but not held up by the delay.
  if (!output_is_terminal_ || ms <= 0) return;
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

void Console::Flush(CursorView cursor) {
  last_cursor_ = cursor;
  display_.Present(screen_, cursor);
}

std::optional<Key> Console::WaitKey(CursorView cursor) {
  Flush(cursor);
  std::optional<Key> key = keys_.Wait();
  if (cursor.visible) Flush();  // hide it again at once
  return key;
}

uint8_t ReadKey(Console& console) {
  const std::optional<Key> key = console.WaitKey();
  // EndProgram must not return, since key is dereferenced next.
  if (!key) EndProgram();
  return key->is_char() ? key->ch : 0;
}

}  // namespace fnissare
