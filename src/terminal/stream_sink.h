// Output that is not a terminal, or a terminal that cannot place its cursor: the printed bytes as
// a plain stream, no escape sequences.
#pragma once

#include <string>
#include <string_view>

#include "terminal/charset.h"
#include "terminal/display.h"

namespace fnissare {

// A byte of stored or typed text as the stream carries it: a control byte that could act on a
// terminal reading the stream (ESC, say) becomes '?'. Bell, tab, line feed and carriage return
// go as they are.
char StreamByte(uint8_t byte);

class StreamSink : public Display {
 public:
  // Without `terminal` the bytes go out as printed, code page 437. With it they go to a
  // terminal that cannot place its cursor (TERM=dumb), each glyph in the terminal's charset.
  explicit StreamSink(int write_fd, const Charset* terminal = nullptr)
      : fd_(write_fd), terminal_(terminal) {}

  void OnBell() override { pending_ += '\a'; }
  void OnPrinted(std::string_view bytes) override;
  void OnPrintedText(std::string_view bytes) override;
  void OnControl(uint8_t byte) override { pending_ += StreamByte(byte); }
  void OnLineBreak() override { pending_ += "\r\n"; }
  // The stream gets the finished line, not every redraw of its echo.
  void OnEntered(std::string_view line) override { OnPrinted(line); }
  // The stream carries the printed bytes, never the cells.
  bool ReadsCells() const override { return false; }

  void Present(const ScreenImage& screen, CursorView cursor) override;
  // Holds what was printed until a good piece has gathered, as a buffered stream would.
  void PresentAhead(const ScreenImage& screen, CursorView cursor) override;
  void Restore(const ScreenImage& screen) override;

  // What was printed and not yet sent (tests).
  const std::string& pending() const { return pending_; }

 private:
  int fd_;
  const Charset* terminal_;
  std::string pending_;
};

}  // namespace fnissare
