// The input source fixed at start: the terminal's keys, or redirected standard input.
#pragma once

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "terminal/charset.h"
#include "terminal/key.h"
#include "terminal/key_decoder.h"

namespace fnissare {

class KeySource {
 public:
  virtual ~KeySource() = default;
  // Waits for the next key press; none when the input has ended.
  virtual std::optional<Key> Wait() = 0;
  // Whether a key press is waiting, without blocking.
  virtual bool KeyWaiting() = 0;
  virtual void DiscardTypeAhead() = 0;
  // Waits for any input at all, a key without a code page 437 byte too; false when the input
  // has ended.
  virtual bool WaitAnyInput() { return Wait().has_value(); }
  // True for redirected input, where every byte is one key press.
  virtual bool redirected() const = 0;
};

// Keys from a terminal in raw mode.
class TerminalKeys : public KeySource {
 public:
  // `on_wake` runs when a signal interrupts a wait (a resize), so the screen can repaint; the
  // terminal types in `charset`.
  TerminalKeys(int fd, std::function<void()> on_wake, const Charset& charset = Charset());

  std::optional<Key> Wait() override;
  bool KeyWaiting() override;
  void DiscardTypeAhead() override;
  bool WaitAnyInput() override;
  bool redirected() const override { return false; }

 private:
  // Reads what is there within `timeout_ms` (-1: until something is); false when the input is
  // gone for good.
  bool Pump(int timeout_ms);
  void Feed(const char* bytes, size_t n);

  int fd_;
  std::function<void()> on_wake_;
  TypedText typed_;
  std::string utf8_;  // what was read, in UTF-8
  KeyDecoder decoder_;
  std::deque<Key> queue_;
  bool ended_ = false;
};

// Redirected input: a byte a key, unchanged, read in blocks.
class ByteKeys : public KeySource {
 public:
  explicit ByteKeys(int fd) : fd_(fd) {}

  std::optional<Key> Wait() override;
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

  std::optional<Key> Wait() override;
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
