#include "terminal/stream_sink.h"

#include "streams/write_all.h"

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
  // Through pointers, so the compiler takes many bytes a step: a page's text passes here whole.
  const size_t start = pending_.size();
  pending_ += bytes;
  char* const end = pending_.data() + pending_.size();
  for (char* at = pending_.data() + start; at != end; ++at) {
    *at = StreamByte(static_cast<uint8_t>(*at));
  }
}

void StreamSink::OnPrintedText(std::string_view bytes) {
  if (terminal_) {
    OnPrinted(bytes);
  } else {
    pending_ += bytes;  // nothing in printed text that StreamByte would change
  }
}

void StreamSink::Present(const ScreenImage&, CursorView) {
  WriteAll(fd_, pending_);
  pending_.clear();
}

void StreamSink::PresentAhead(const ScreenImage& screen, CursorView cursor) {
  if (pending_.size() >= kHeldBytesMax) Present(screen, cursor);
}

void StreamSink::Restore(const ScreenImage& screen) { Present(screen, CursorView{}); }

}  // namespace fnissare
