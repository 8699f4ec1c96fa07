// Turns the bytes a terminal sends for key presses (UTF-8 text, Esc sequences) into keys.
// A pure state machine: no clock and no I/O, so every case can be tested byte by byte.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "terminal/key.h"

namespace fnissare {

// The key a typed character gives once it is a code page 437 byte: that character; none for ²;
// a key without a character, which the line editor refuses, for a glyph below 32, which would
// act as its control code (a typed § erasing the line, a ♥ ending the program).
std::optional<Key> TypedByteKey(uint8_t byte);

class KeyDecoder {
 public:
  // One byte from the terminal; keys completed by it are appended to `out`. A character that
  // code page 437 lacks comes out as a kNoByte key, for the keyboard to find a look-alike.
  void Feed(uint8_t byte, std::vector<Key>& out);
  // No further byte came within the Esc wait: resolves what is held (a lone ESC becomes the
  // Esc key, a broken sequence one unknown key).
  void Timeout(std::vector<Key>& out);
  // Bytes held, waiting for more.
  bool Pending() const { return state_ != State::kGround; }

  // Longest parameter part of a sequence we keep; a longer one is one unknown key.
  static constexpr int kMaxSequence = 32;

 private:
  enum class State : uint8_t {
    kGround,
    kEsc,        // ESC
    kEscEsc,     // ESC ESC: the Esc key, or Alt with a sequence
    kCsi,        // ESC [
    kSs3,        // ESC O
    kLinuxFKey,  // ESC [ [
    kMouse,      // ESC [ M and its three raw bytes
    kUtf8,       // inside a multibyte character
  };

  void Ground(uint8_t byte, std::vector<Key>& out);
  void Escape(uint8_t byte, std::vector<Key>& out);
  void EscapeEscape(uint8_t byte, std::vector<Key>& out);
  void Csi(uint8_t byte, std::vector<Key>& out);
  void Ss3(uint8_t byte, std::vector<Key>& out);
  void Utf8(uint8_t byte, std::vector<Key>& out);
  // Ends a sequence with its key (none: it is ignored), adding Alt when ESC ESC began it.
  void Finish(std::optional<Key> key, std::vector<Key>& out);
  // ESC [ or ESC O with nothing after it was Alt with that character.
  void FinishIntroducer(uint8_t introducer, std::vector<Key>& out);
  // A sequence cut short by a byte that cannot belong to it.
  void Broken(std::vector<Key>& out);
  void Hold(uint8_t byte);
  void Reset();

  State state_ = State::kGround;
  bool alt_ = false;       // an ESC came before this sequence or character
  bool overlong_ = false;  // more than kMaxSequence bytes of parameters
  uint8_t size_ = 0;
  std::array<uint8_t, kMaxSequence> held_{};
};

}  // namespace fnissare
