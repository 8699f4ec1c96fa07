#include "terminal/stream_sink.h"

#include <unistd.h>

#include <cerrno>

namespace fnissare {

char StreamByte(uint8_t byte) {
  const bool passes = byte >= 0x20 || byte == '\a' || byte == '\t' || byte == '\n' || byte == '\r';
  return passes && byte != 0x7F ? static_cast<char>(byte) : '?';
}

void StreamSink::OnGlyphs(std::string_view bytes) {
  if (terminal_) {
    for (const char c : bytes) pending_ += terminal_->Glyph(static_cast<uint8_t>(c));
  } else {
    pending_ += bytes;  // plain bytes, each its own StreamByte
  }
}

void StreamSink::Present(TextScreen& screen, CursorView) {
  screen.TakeBells();
  size_t done = 0;
  while (done < pending_.size()) {
    const ssize_t n = ::write(fd_, pending_.data() + done, pending_.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  pending_.clear();
}

void StreamSink::PresentAhead(TextScreen& screen, CursorView cursor) {
  // Small enough that the held bytes do not show in the memory a run takes.
  constexpr size_t kHeldBytesMax = 16 * 1024;
  if (pending_.size() >= kHeldBytesMax) {
    Present(screen, cursor);
  } else {
    screen.TakeBells();
  }
}

void StreamSink::Restore(TextScreen& screen) { Present(screen, CursorView{}); }

}  // namespace fnissare
