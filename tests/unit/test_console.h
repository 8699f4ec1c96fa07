// A console for in-process tests: a scripted keyboard, an inspected screen, no terminal.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "runtime/console.h"
#include "runtime/text_screen.h"
#include "terminal/key.h"
#include "terminal/keyboard.h"
#include "text/cp437.h"

namespace fnissare::testing {

// Counts frames and bells, and remembers the cursor each frame asked for.
class RecordingDisplay : public Display {
 public:
  void OnBell() override { ++bells; }
  void Present(const ScreenImage&, CursorView cursor) override {
    ++frames;
    cursors.push_back(cursor);
  }
  void Restore(const ScreenImage&) override { restored = true; }

  int frames = 0;
  int bells = 0;
  std::vector<CursorView> cursors;
  bool restored = false;
};

// Keys from text: every byte one character key.
inline std::vector<Key> CharKeys(std::string_view bytes) {
  std::vector<Key> keys;
  for (char c : bytes) keys.push_back(Key::Char(static_cast<uint8_t>(c)));
  return keys;
}

struct TestConsole {
  explicit TestConsole(std::vector<Key> keys = {}, bool redirected = false,
                       bool both_terminal = false)
      : keys(std::move(keys), redirected),
        console(screen, this->keys, display, both_terminal, both_terminal) {}

  TextScreen screen;
  ScriptedKeys keys;
  RecordingDisplay display;
  Console console;

  // A row as UTF-8, trailing blanks kept, for readable expectations.
  std::string Row(int row) const { return Cp437ToUtf8(screen.RowBytes(row)); }
  // A row with trailing blanks cut.
  std::string Trimmed(int row) const {
    std::string text = screen.RowBytes(row);
    text.erase(text.find_last_not_of(' ') + 1);
    return Cp437ToUtf8(text);
  }
};

// A code page 437 byte string from UTF-8 text written in a test.
inline std::string Cp(std::string_view utf8) { return Utf8ToCp437(utf8).value(); }

}  // namespace fnissare::testing
