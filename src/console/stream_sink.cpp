#include "console/stream_sink.h"

#include <unistd.h>

#include <cerrno>

namespace fnissare {

char StreamByte(uint8_t byte) {
  const bool passes = byte >= 0x20 || byte == '\a' || byte == '\t' || byte == '\n' || byte == '\r';
  return passes && byte != 0x7F ? static_cast<char>(byte) : '?';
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

void StreamSink::Restore(TextScreen& screen) { Present(screen, CursorView{}); }

}  // namespace fnissare
