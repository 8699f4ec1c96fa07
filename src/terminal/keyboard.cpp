#include "terminal/keyboard.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

#include "terminal/terminal.h"

namespace fnissare {
namespace {

// A lone Esc is told from the start of a sequence by this much silence.
constexpr int kEscWaitMs = 40;

// Waits for the terminal's bytes, for a wake-up from a signal or for a stop to serve. A signal
// that lands just before the wait starts leaves a byte in the wake pipe, so it still ends the
// wait. (poll passes over the descriptors that are -1.)
int PollKeys(int fd, int timeout_ms, bool& woken) {
  pollfd pfds[3] = {{fd, POLLIN, 0}, {WakeFd(), POLLIN, 0}, {StopFd(), POLLIN, 0}};
  const int ready = poll(pfds, 3, timeout_ms);
  woken = ready > 0 && ((pfds[1].revents | pfds[2].revents) & POLLIN) != 0;
  if (woken) DrainWake();
  if (ready > 0 && pfds[0].revents == 0) return 0;
  return ready;
}

}  // namespace

TerminalKeys::TerminalKeys(int fd, std::function<void()> on_wake, const Charset& charset)
    : fd_(fd), on_wake_(std::move(on_wake)), typed_(charset) {}

void TerminalKeys::Feed(const char* bytes, size_t n) {
  utf8_.clear();
  typed_.ToUtf8(std::string_view(bytes, n), utf8_);
  std::vector<Key> keys;
  for (const char c : utf8_) decoder_.Feed(static_cast<uint8_t>(c), keys);
  queue_.insert(queue_.end(), keys.begin(), keys.end());
}

bool TerminalKeys::Pump(int timeout_ms) {
  if (HangupReceived()) ended_ = true;
  if (ended_) return false;
  bool woken = false;
  const int ready = PollKeys(fd_, timeout_ms, woken);
  const bool interrupted = ready < 0 && errno == EINTR;
  if (ready < 0 && !interrupted) {
    ended_ = true;
    return false;
  }
  if (woken || interrupted) {
    if (HangupReceived()) {
      ended_ = true;
      return false;
    }
    ServeStopAndReturn();
    for (const char c : TakeKeysTypedWhileHandedBack()) {
      queue_.push_back(Key::Char(static_cast<uint8_t>(c)));
    }
    if (on_wake_) on_wake_();
    return true;  // the keys, if any came too, are read on the next turn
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
  if (queue_.empty()) Pump(0);
  return !queue_.empty();
}

bool TerminalKeys::WaitAnyInput() {
  if (!queue_.empty()) {
    queue_.clear();
    return true;
  }
  char bytes[256];
  for (;;) {
    if (HangupReceived()) ended_ = true;
    if (ended_) return false;
    bool woken = false;
    const int ready = PollKeys(fd_, -1, woken);
    const bool interrupted = ready < 0 && errno == EINTR;
    if (ready < 0 && !interrupted) ended_ = true;
    if (ready <= 0 || woken) {
      if (woken || interrupted) {
        ServeStopAndReturn();
        const bool typed = !TakeKeysTypedWhileHandedBack().empty();
        if (on_wake_) on_wake_();
        if (typed) return true;
      }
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

std::optional<Key> ByteKeys::Wait() {
  if (next_ >= buffer_.size() && !Fill()) return std::nullopt;
  return Key::Char(static_cast<uint8_t>(buffer_[next_++]));
}

bool ByteKeys::KeyWaiting() { return next_ < buffer_.size(); }

std::optional<Key> ScriptedKeys::Wait() {
  if (keys_.empty()) return std::nullopt;
  const Key key = keys_.front();
  keys_.pop_front();
  return key;
}

}  // namespace fnissare
