#include "terminal/stream_sink.h"

#include "terminal/write_all.h"

namespace fnissare {

char StreamByte(uint8_t byte) {
  const bool passes = byte >= 0x20 || byte == '\a' || byte == '\t' || byte == '\n' || byte == '\r';
  return passes && byte != 0x7F ? static_cast<char>(byte) : '?';
}

void StreamSink::OnPrinted(std::string_view bytes) {
  if (terminal_) {
    for (const char c : bytes) pending_ += terminal_->Glyph(static_cast<uint8_t>(c));
    return;
  }
  const size_t start = pending_.size();
  pending_ += bytes;
  for (size_t i = start; i < pending_.size(); ++i) {
    pending_[i] = StreamByte(static_cast<uint8_t>(pending_[i]));
  }
}

void StreamSink::Present(const ScreenImage&, CursorView) {
  WriteAll(fd_, pending_);
  pending_.clear();
}

void StreamSink::PresentAhead(const ScreenImage& screen, CursorView cursor) {
  // Small enough that the held bytes do not show in the memory a run takes.
  constexpr size_t kHeldBytesMax = 16 * 1024;
  if (pending_.size() >= kHeldBytesMax) Present(screen, cursor);
}

void StreamSink::Restore(const ScreenImage& screen) { Present(screen, CursorView{}); }

}  // namespace fnissare
