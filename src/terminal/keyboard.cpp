#include "terminal/keyboard.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "terminal/terminal.h"

namespace fnissare {
namespace {

// A lone Esc is told from the start of a sequence by this much silence.
constexpr int kEscWaitMs = 40;

enum class Readable { kInput, kNothing, kWoken, kGone };

// Waits for the terminal's bytes, for a wake-up from a signal or for a stop to serve. A signal
// that lands just before the wait starts leaves a byte in the wake pipe, so it still ends the
// wait. (poll passes over the descriptors that are -1.)
Readable WaitReadable(int fd, int timeout_ms) {
  pollfd pfds[3] = {{fd, POLLIN, 0}, {WakeFd(), POLLIN, 0}, {StopFd(), POLLIN, 0}};
  const int ready = poll(pfds, 3, timeout_ms);
  if (ready < 0) return errno == EINTR ? Readable::kWoken : Readable::kGone;
  if (ready > 0 && ((pfds[1].revents | pfds[2].revents) & POLLIN) != 0) {
    DrainWake();
    return Readable::kWoken;
  }
  return ready > 0 && pfds[0].revents != 0 ? Readable::kInput : Readable::kNothing;
}

}  // namespace

TerminalKeys::TerminalKeys(int fd, const Charset& charset) : fd_(fd), typed_(charset) {}

void TerminalKeys::Feed(const char* bytes, size_t n) {
  utf8_.clear();
  typed_.ToUtf8(std::string_view(bytes, n), utf8_);
  std::vector<Key> keys;
  for (const char c : utf8_) decoder_.Feed(static_cast<uint8_t>(c), keys);
  Queue(keys);
}

// A character the code page lacks is typed as its look-alike; one without any still reaches the
// program, as a key without a character, so that it is refused aloud rather than lost.
void TerminalKeys::Queue(const std::vector<Key>& keys) {
  for (const Key& key : keys) {
    if (key.name != KeyName::kNoByte) {
      queue_.push_back(key);
      continue;
    }
    const std::optional<uint8_t> look_alike = Cp437LookAlike(key.code_point);
    if (!look_alike) {
      queue_.push_back(Key::Named(KeyName::kUnknown));
    } else if (const std::optional<Key> typed = TypedByteKey(*look_alike)) {
      queue_.push_back(*typed);
    }
  }
}

WakeReason TerminalKeys::ServeWakeUp() {
  const WakeReason reason = ServeWake();
  for (const char c : TakeKeysTypedWhileHandedBack()) {
    queue_.push_back(Key::Char(static_cast<uint8_t>(c)));
  }
  return reason;
}

void TerminalKeys::Pump(int timeout_ms) {
  if (HangupReceived()) ended_ = true;
  if (ended_) return;
  switch (WaitReadable(fd_, timeout_ms)) {
    case Readable::kGone:
      ended_ = true;
      return;
    case Readable::kNothing:
      return;
    case Readable::kWoken:
      if (HangupReceived()) {
        ended_ = true;
      } else {
        wake_ = ServeWakeUp();  // the keys, if any came too, are read on the next turn
      }
      return;
    case Readable::kInput:
      break;
  }
  char bytes[256];
  const ssize_t n = read(fd_, bytes, sizeof bytes);
  if (n < 0 && (errno == EINTR || errno == EAGAIN)) return;
  if (n <= 0) {  // hang-up or a read error: the terminal is gone
    ended_ = true;
    return;
  }
  Feed(bytes, static_cast<size_t>(n));
  Settle();
}

// Completes a sequence that arrived in pieces, or settles a lone Esc; false when the terminal
// failed first, which the next read tells.
bool TerminalKeys::Settle() {
  char bytes[256];
  while (decoder_.Pending()) {
    pollfd more{fd_, POLLIN, 0};
    const int again = poll(&more, 1, kEscWaitMs);
    if (again > 0) {
      const ssize_t m = read(fd_, bytes, sizeof bytes);
      if (m <= 0) return false;
      Feed(bytes, static_cast<size_t>(m));
    } else if (again == 0) {
      std::vector<Key> keys;
      decoder_.Timeout(keys);
      Queue(keys);
    } else if (errno != EINTR) {
      return false;
    }
  }
  return true;
}

Woken TerminalKeys::Wait() {
  for (;;) {
    if (wake_) return Woken{*std::exchange(wake_, std::nullopt), std::nullopt};
    if (!queue_.empty()) {
      const Key key = queue_.front();
      queue_.pop_front();
      return Woken::Pressed(key);
    }
    if (ended_) return Woken::Ended();
    if (decoder_.Pending() && Settle()) continue;
    Pump(-1);
  }
}

// Never waits, not even for the rest of a sequence, and a signal waiting to be served makes it
// false, so the next wait serves that first: a frame held for the keys typed ahead must not
// wait with it.
bool TerminalKeys::KeyWaiting() {
  if (!queue_.empty() || wake_ || ended_) return !queue_.empty();
  pollfd pfds[3] = {{fd_, POLLIN, 0}, {WakeFd(), POLLIN, 0}, {StopFd(), POLLIN, 0}};
  if (poll(pfds, 3, 0) <= 0 || ((pfds[1].revents | pfds[2].revents) & POLLIN) != 0 ||
      (pfds[0].revents & POLLIN) == 0) {
    return false;
  }
  char bytes[256];
  const ssize_t n = read(fd_, bytes, sizeof bytes);
  if (n > 0) Feed(bytes, static_cast<size_t>(n));
  return !queue_.empty();
}

Woken TerminalKeys::WaitAnyInput() {
  if (wake_) return Woken{*std::exchange(wake_, std::nullopt), std::nullopt};
  if (!queue_.empty()) {
    queue_.clear();
    return Woken{WakeReason::kKey, std::nullopt};
  }
  char bytes[256];
  for (;;) {
    if (HangupReceived()) ended_ = true;
    if (ended_) return Woken::Ended();
    switch (WaitReadable(fd_, -1)) {
      case Readable::kGone:
        ended_ = true;
        continue;
      case Readable::kNothing:
        continue;
      case Readable::kWoken:
        // A key the terminal raised as a signal meanwhile is input, for the next call.
        return Woken{ServeWakeUp(), std::nullopt};
      case Readable::kInput:
        break;
    }
    const ssize_t n = read(fd_, bytes, sizeof bytes);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) {
      ended_ = true;
      return Woken::Ended();
    }
    decoder_ = KeyDecoder{};  // what the bytes were does not matter
    return Woken{WakeReason::kKey, std::nullopt};
  }
}

void TerminalKeys::DiscardTypeAhead() {
  tcflush(fd_, TCIFLUSH);
  TakeKeysTypedWhileHandedBack();
  queue_.clear();
  decoder_ = KeyDecoder{};
}

bool ByteKeys::Fill() {
  if (ended_) return false;
  char bytes[4096];
  for (;;) {
    const ssize_t n = read(fd_, bytes, sizeof bytes);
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

Woken ByteKeys::Wait() {
  if (next_ >= buffer_.size() && !Fill()) return Woken::Ended();
  return Woken::Pressed(Key::Char(static_cast<uint8_t>(buffer_[next_++])));
}

bool ByteKeys::KeyWaiting() { return next_ < buffer_.size(); }

Woken ScriptedKeys::Wait() {
  if (keys_.empty()) return Woken::Ended();
  const Key key = keys_.front();
  keys_.pop_front();
  return Woken::Pressed(key);
}

}  // namespace fnissare
