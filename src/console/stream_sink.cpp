/*
 * Collects printed text as bytes and writes it out at each Present, without colours or cursor
 * movement. With terminal_ set, each byte is replaced by its Glyph; otherwise control codes other
 * than bell, tab, line feed and carriage return become '?'.
 */
#include "console/stream_sink.h"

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
    return;
  }
  const size_t start = pending_.size();
  pending_ += bytes;
  // Checked first as a whole, in a loop the compiler turns into vector code.
  unsigned odd = 0;
  for (const char c : bytes) {
    const auto byte = static_cast<uint8_t>(c);
    odd |= byte < 0x20 || byte == 0x7F ? 1u : 0u;
  }
  // Permitted codes such as a newline also set odd; the slower pass then leaves them as they are.
  if (odd == 0) return;
  for (size_t i = start; i < pending_.size(); ++i) {
    pending_[i] = StreamByte(static_cast<uint8_t>(pending_[i]));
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
  // Cleared after a failed write too, so the buffer does not keep growing once the output is gone.
  pending_.clear();
}

void StreamSink::Restore(TextScreen& screen) { Present(screen, CursorView{}); }

}  // namespace fnissare
