/*
 * Supplies keys from a terminal, a plain byte stream or a prepared list. For the terminal, Pump
 * waits and reads, Feed converts the bytes to UTF-8 and runs them through the decoder, and Wait
 * hands out finished keys from queue_. Once ended_ is set, nothing more is read, but keys already
 * queued are still delivered.
 */
#include "console/keyboard.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

#include "console/terminal.h"

namespace fnissare {
namespace {

// A lone Esc is told from the start of a sequence by this much silence.
constexpr int kEscWaitMs = 40;

}  // namespace

TerminalKeys::TerminalKeys(int fd, std::function<void()> on_wake, const Charset& charset)
    : fd_(fd), on_wake_(std::move(on_wake)), typed_(charset) {}

// decoder_ keeps its state between calls, so a sequence split over two reads can still become one
// key.
void TerminalKeys::Feed(const char* bytes, size_t n) {
  utf8_.clear();
  typed_.ToUtf8(std::string_view(bytes, n), utf8_);
  std::vector<Key> keys;
  for (const char c : utf8_) decoder_.Feed(static_cast<uint8_t>(c), keys);
  queue_.insert(queue_.end(), keys.begin(), keys.end());
}

// Returns false only when input has ended. True may come without a key, after a timeout, a signal
// or a wake, so callers must look at queue_ again.
bool TerminalKeys::Pump(int timeout_ms) {
  if (HangupReceived()) ended_ = true;
  if (ended_) return false;
  // A resize while the last frame was drawn has no poll left to interrupt.
  if (TakeWakeFlag()) {
    if (on_wake_) on_wake_();
    return true;
  }
  pollfd pfd{fd_, POLLIN, 0};
  const int ready = poll(&pfd, 1, timeout_ms);
  if (ready < 0) {
    if (errno == EINTR) {
      if (HangupReceived()) {
        ended_ = true;
        return false;
      }
      // on_wake_ runs right below, so the flag is taken now; left set, it would run the callback
      // again on the next call.
      TakeWakeFlag();
      if (on_wake_) on_wake_();
      return true;
    }
    ended_ = true;
    return false;
  }
  if (ready == 0) return true;
  char bytes[256];
  const ssize_t n = read(fd_, bytes, sizeof bytes);
  if (n < 0 && (errno == EINTR || errno == EAGAIN)) return true;
  if (n <= 0) {  // hang-up or a read error: the terminal is gone
    ended_ = true;
    return false;
  }
  Feed(bytes, static_cast<size_t>(n));
  // Complete a sequence that arrived in pieces, or settle a lone Esc.
  while (decoder_.Pending()) {
    pollfd more{fd_, POLLIN, 0};
    const int again = poll(&more, 1, kEscWaitMs);
    if (again > 0) {
      const ssize_t m = read(fd_, bytes, sizeof bytes);
      // The keys decoded so far stay queued; an input that has really ended is noticed by the next
      // Pump.
      if (m <= 0) break;
      Feed(bytes, static_cast<size_t>(m));
    } else if (again == 0) {
      std::vector<Key> keys;
      decoder_.Timeout(keys);
      queue_.insert(queue_.end(), keys.begin(), keys.end());
    } else if (errno != EINTR) {
      break;
    }
  }
  return true;
}

std::optional<Key> TerminalKeys::Wait() {
  while (queue_.empty()) {
    if (!Pump(-1)) return std::nullopt;
  }
  const Key key = queue_.front();
  queue_.pop_front();
  return key;
}

bool TerminalKeys::KeyWaiting() {
  // A timeout of 0 does not wait for a first byte, but a sequence already begun can hold the call
  // for kEscWaitMs or longer.
  if (queue_.empty()) Pump(0);
  return !queue_.empty();
}

bool TerminalKeys::WaitAnyInput() {
  // One press is enough, so everything queued goes with it and cannot answer a later question.
  if (!queue_.empty()) {
    queue_.clear();
    return true;
  }
  char bytes[256];
  for (;;) {
    if (HangupReceived()) ended_ = true;
    if (ended_) return false;
    if (TakeWakeFlag() && on_wake_) on_wake_();
    pollfd pfd{fd_, POLLIN, 0};
    if (poll(&pfd, 1, -1) < 0) {
      // Saved because the calls below may change errno. With any error but EINTR, ended_ makes the
      // next round return false.
      const int error = errno;
      if (error != EINTR) ended_ = true;
      if (error == EINTR) TakeWakeFlag();
      if (error == EINTR && on_wake_) on_wake_();
      continue;
    }
    const ssize_t n = read(fd_, bytes, sizeof bytes);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) {
      ended_ = true;
      return false;
    }
    decoder_ = KeyDecoder{};  // what the bytes were does not matter
    return true;
  }
}

// Typed input can sit in three places: the kernel's queue, the decoded keys and a half-finished
// sequence in the decoder. All three are emptied.
void TerminalKeys::DiscardTypeAhead() {
  tcflush(fd_, TCIFLUSH);
  queue_.clear();
  decoder_ = KeyDecoder{};
}

bool ByteKeys::Fill() {
  if (ended_) return false;
  char bytes[4096];
  for (;;) {
    const ssize_t n = read(fd_, bytes, sizeof bytes);
    // When a hang-up interrupts the read, n is still negative and the next test ends the input
    // instead of reading again.
    if (n < 0 && errno == EINTR && !HangupReceived()) continue;
    if (n <= 0) {
      ended_ = true;
      return false;
    }
    buffer_.assign(bytes, static_cast<size_t>(n));
    next_ = 0;
    return true;
  }
}

std::optional<Key> ByteKeys::Wait() {
  if (next_ >= buffer_.size() && !Fill()) return std::nullopt;
  return Key::Char(static_cast<uint8_t>(buffer_[next_++]));
}

// Looks at bytes already read and does not ask the descriptor, so false does not mean the input
// has ended.
bool ByteKeys::KeyWaiting() { return next_ < buffer_.size(); }

std::optional<Key> ScriptedKeys::Wait() {
  if (keys_.empty()) return std::nullopt;
  const Key key = keys_.front();
  keys_.pop_front();
  return key;
}

}  // namespace fnissare
