// Output that is not a terminal, or a terminal that cannot place its cursor: the printed bytes as
// a plain stream, no escape sequences.
#pragma once

#include <string>
#include <string_view>

#include "runtime/text_screen.h"
#include "terminal/charset.h"
#include "terminal/display.h"

namespace fnissare {

// A byte of stored or typed text as the stream carries it: a control byte that could act on a
// terminal reading the stream (ESC, say) becomes '?'. Bell, tab, line feed and carriage return
// go as they are.
char StreamByte(uint8_t byte);

class StreamSink : public Display, public PrintListener {
 public:
  // Without `terminal` the bytes go out as printed, code page 437. With it they go to a
  // terminal that cannot place its cursor (TERM=dumb), each glyph in the terminal's charset.
  explicit StreamSink(int write_fd, const Charset* terminal = nullptr)
      : fd_(write_fd), terminal_(terminal) {}

  void OnGlyph(uint8_t byte) override {
    if (terminal_) {
      pending_ += terminal_->Glyph(byte);
    } else {
      pending_ += StreamByte(byte);
    }
  }
  void OnGlyphs(std::string_view bytes) override;
  void OnLineBreak() override { pending_ += "\r\n"; }
  void OnControl(uint8_t byte) override { pending_ += StreamByte(byte); }

  void Present(TextScreen& screen, CursorView cursor) override;
  // Holds what was printed until a good piece has gathered, as a buffered stream would.
  void PresentAhead(TextScreen& screen, CursorView cursor) override;
  void Restore(TextScreen& screen) override;

  // What was printed and not yet sent (tests).
  const std::string& pending() const { return pending_; }

 private:
  int fd_;
  const Charset* terminal_;
  std::string pending_;
};

}  // namespace fnissare
