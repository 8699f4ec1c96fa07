// One key press: a character (a code page 437 byte) or a key without a character.
#pragma once

#include <cstdint>

namespace fnissare {

enum class KeyName : uint8_t {
  kChar,  // `ch` holds the character, 1-255
  kUp,
  kDown,
  kLeft,
  kRight,
  kHome,
  kEnd,
  kPageUp,
  kPageDown,
  kInsert,
  kDelete,
  kF1,  // kF1 + n - 1 is Fn, up to kF12
  kF2,
  kF3,
  kF4,
  kF5,
  kF6,
  kF7,
  kF8,
  kF9,
  kF10,
  kF11,
  kF12,
  kShiftTab,
  kBreak,
  kAlt,      // Alt with the ASCII character in `ch`
  kNoByte,   // a typed character code page 437 lacks, in `code_point`
  kUnknown,  // a sequence we do not know; never stray characters
};

// Modifier bits, as terminals number them: parameter m means bits m - 1.
inline constexpr uint8_t kShift = 1;
inline constexpr uint8_t kAltMod = 2;
inline constexpr uint8_t kCtrl = 4;

struct Key {
  KeyName name = KeyName::kChar;
  uint8_t ch = 0;
  uint8_t mods = 0;
  char32_t code_point = 0;  // for kNoByte

  static constexpr Key Char(uint8_t c) { return Key{KeyName::kChar, c, 0}; }
  static constexpr Key Named(KeyName n, uint8_t m = 0) { return Key{n, 0, m}; }
  static constexpr Key Alt(uint8_t c) { return Key{KeyName::kAlt, c, kAltMod}; }
  static constexpr Key NoByte(char32_t cp) { return Key{KeyName::kNoByte, 0, 0, cp}; }
  constexpr bool is_char() const { return name == KeyName::kChar; }
  friend constexpr bool operator==(const Key&, const Key&) = default;
};

}  // namespace fnissare
