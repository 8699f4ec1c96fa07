// The input source fixed at start: the terminal's keys, or redirected standard input.
#pragma once

#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "terminal/charset.h"
#include "terminal/key.h"
#include "terminal/key_decoder.h"
#include "terminal/terminal.h"

namespace fnissare {

// What a key wait returned with.
struct Woken {
  WakeReason reason = WakeReason::kEnded;
  std::optional<Key> key;  // the key pressed, for kKey; none for input that is no key

  static Woken Pressed(Key key) { return Woken{WakeReason::kKey, key}; }
  static Woken Ended() { return Woken{}; }
};

class KeySource {
 public:
  virtual ~KeySource() = default;
  // Waits for the next key press, or for a signal that calls for the screen to be shown again.
  virtual Woken Wait() = 0;
  // Whether a key press is waiting, without blocking at all.
  virtual bool KeyWaiting() = 0;
  virtual void DiscardTypeAhead() = 0;
  // Waits for any input at all, a key without a code page 437 byte too, or for a signal as
  // Wait does.
  virtual Woken WaitAnyInput() { return Wait(); }
  // True for redirected input, where every byte is one key press.
  virtual bool redirected() const = 0;
};

// Keys from a terminal in raw mode.
class TerminalKeys : public KeySource {
 public:
  // The terminal types in `charset`.
  explicit TerminalKeys(int fd, const Charset& charset = Charset());

  Woken Wait() override;
  bool KeyWaiting() override;
  void DiscardTypeAhead() override;
  Woken WaitAnyInput() override;
  bool redirected() const override { return false; }

 private:
  // Reads what is there within `timeout_ms` (-1: until something is), or notes why a signal
  // woke the wait.
  void Pump(int timeout_ms);
  void Feed(const char* bytes, size_t n);
  // Adds decoded keys to the queue.
  void Queue(const std::vector<Key>& keys);
  bool Settle();
  // What woke the wait, once a stop is served; keys the terminal raised as signals meanwhile
  // join the queue.
  WakeReason ServeWakeUp();

  int fd_;
  std::optional<WakeReason> wake_;  // not yet returned by a wait
  TypedText typed_;
  std::string utf8_;  // what was read, in UTF-8
  KeyDecoder decoder_;
  std::deque<Key> queue_;
  bool ended_ = false;
};

// Redirected input, read in blocks: each byte is one key, unchanged.
class ByteKeys : public KeySource {
 public:
  explicit ByteKeys(int fd) : fd_(fd) {}

  Woken Wait() override;
  bool KeyWaiting() override;
  void DiscardTypeAhead() override { buffer_.clear(), next_ = 0; }
  bool redirected() const override { return true; }

 private:
  bool Fill();

  int fd_;
  std::string buffer_;
  size_t next_ = 0;
  bool ended_ = false;
};

// A script of keys, for tests: ends when the script runs out.
class ScriptedKeys : public KeySource {
 public:
  explicit ScriptedKeys(std::vector<Key> keys, bool redirected = false)
      : keys_(keys.begin(), keys.end()), redirected_(redirected) {}

  Woken Wait() override;
  bool KeyWaiting() override { return !keys_.empty(); }
  void DiscardTypeAhead() override { keys_.clear(); }
  bool redirected() const override { return redirected_; }
  void Push(Key key) { keys_.push_back(key); }
  size_t left() const { return keys_.size(); }

 private:
  std::deque<Key> keys_;
  bool redirected_;
};

}  // namespace fnissare
