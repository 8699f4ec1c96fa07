// A test console that keeps the screen as it stood at every key wait, so a test can look at a
// page while its prompt waits and at the report while its key prompt waits.
#pragma once

#include <functional>
#include <optional>
#include <vector>

#include "runtime/console.h"
#include "runtime/program_end.h"
#include "runtime/text_screen.h"
#include "terminal/keyboard.h"
#include "test_console.h"

namespace fnissare::testing {

class WatchedKeys : public KeySource {
 public:
  WatchedKeys(const TextScreen& screen, std::vector<Key> keys, bool redirected)
      : screen_(screen), keys_(std::move(keys), redirected) {}

  Woken Wait() override {
    if (on_wait) on_wait();
    shots.push_back(screen_);
    const Woken woken = keys_.Wait();
    got.push_back(woken.key);
    return woken;
  }
  bool KeyWaiting() override { return !typed_live && keys_.KeyWaiting(); }
  void DiscardTypeAhead() override {
    discards.push_back(screen_);
    keys_.DiscardTypeAhead();
  }
  bool redirected() const override { return keys_.redirected(); }
  size_t left() const { return keys_.left(); }

  std::function<void()> on_wait;        // runs before each wait, e.g. to look at the files
  bool typed_live = false;              // each key comes only once its wait has begun
  std::vector<TextScreen> shots;        // the screen at each wait
  std::vector<std::optional<Key>> got;  // what each wait returned
  std::vector<TextScreen> discards;     // the screen at each discard of type-ahead

 private:
  const TextScreen& screen_;
  ScriptedKeys keys_;
};

struct WatchedConsole {
  explicit WatchedConsole(std::vector<Key> script = {}, bool both_terminal = false)
      : keys(screen, std::move(script), false),
        console(screen, keys, display, both_terminal, both_terminal) {}

  TextScreen screen;
  WatchedKeys keys;
  RecordingDisplay display;
  Console console;

  // Runs part of the program; the end it came to, or none when it returned.
  template <typename Action>
  std::optional<ProgramEnd> Run(Action&& action) {
    try {
      action(console);
    } catch (const ProgramEnd& end) {
      return end;
    }
    return std::nullopt;
  }
};

// A row of a kept screen (or of a display's image) as UTF-8, trailing blanks cut.
template <typename Screen>
std::string TrimmedRow(const Screen& screen, int row) {
  std::string text;
  for (int col = 1; col <= kCols; ++col) text += static_cast<char>(screen.At(row, col).ch);
  text.erase(text.find_last_not_of(' ') + 1);
  return Cp437ToUtf8(text);
}

// The attributes of a row, one byte a cell.
inline std::string RowAttributes(const TextScreen& screen, int row) {
  std::string attributes;
  for (int col = 1; col <= kCols; ++col) attributes += static_cast<char>(screen.At(row, col).attr);
  return attributes;
}

// `count` rows of `a` from `a_row` on hold the same cells as those of `b` from `b_row` on.
inline bool SameRows(const TextScreen& a, int a_row, const TextScreen& b, int b_row, int count) {
  for (int i = 0; i < count; ++i) {
    for (int col = 1; col <= kCols; ++col) {
      if (!(a.At(a_row + i, col) == b.At(b_row + i, col))) return false;
    }
  }
  return true;
}

}  // namespace fnissare::testing
