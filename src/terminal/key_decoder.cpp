#include "terminal/key_decoder.h"

#include <algorithm>
#include <span>
#include <string_view>

#include "text/cp437.h"
#include "text/digit.h"

namespace fnissare {
namespace {

constexpr uint8_t kEscByte = 27;
constexpr Key kUnknownKey = Key::Named(KeyName::kUnknown);

struct FinalKey {
  uint8_t final;
  KeyName name;
};

// Finals of ESC [ 1 ; m X and of ESC O X.
constexpr std::array<FinalKey, 10> kLetterKeys = {{
    {'A', KeyName::kUp},
    {'B', KeyName::kDown},
    {'C', KeyName::kRight},
    {'D', KeyName::kLeft},
    {'H', KeyName::kHome},
    {'F', KeyName::kEnd},
    {'P', KeyName::kF1},
    {'Q', KeyName::kF2},
    {'R', KeyName::kF3},
    {'S', KeyName::kF4},
}};

// rxvt's arrows with a modifier: ESC [ a-d with Shift, ESC O a-d with Ctrl.
constexpr std::array<FinalKey, 4> kRxvtArrows = {{
    {'a', KeyName::kUp},
    {'b', KeyName::kDown},
    {'c', KeyName::kRight},
    {'d', KeyName::kLeft},
}};

struct NumberKey {
  uint32_t number;
  KeyName name;
};

// ESC [ n ~. Home and End have two numbers each, depending on the terminal.
constexpr std::array<NumberKey, 20> kTildeKeys = {{
    {1, KeyName::kHome},   {2, KeyName::kInsert},   {3, KeyName::kDelete}, {4, KeyName::kEnd},
    {5, KeyName::kPageUp}, {6, KeyName::kPageDown}, {7, KeyName::kHome},   {8, KeyName::kEnd},
    {11, KeyName::kF1},    {12, KeyName::kF2},      {13, KeyName::kF3},    {14, KeyName::kF4},
    {15, KeyName::kF5},    {17, KeyName::kF6},      {18, KeyName::kF7},    {19, KeyName::kF8},
    {20, KeyName::kF9},    {21, KeyName::kF10},     {23, KeyName::kF11},   {24, KeyName::kF12},
}};

struct KeypadChar {
  uint8_t final;
  uint8_t ch;
};

// The keypad in application mode sends ESC O and a letter for its Enter, symbols and digits.
constexpr std::array<KeypadChar, 18> kKeypad = {{
    {'M', 13},
    {'X', '='},
    {'j', '*'},
    {'k', '+'},
    {'l', ','},
    {'m', '-'},
    {'n', '.'},
    {'o', '/'},
    {'p', '0'},
    {'q', '1'},
    {'r', '2'},
    {'s', '3'},
    {'t', '4'},
    {'u', '5'},
    {'v', '6'},
    {'w', '7'},
    {'x', '8'},
    {'y', '9'},
}};

// Glyphs whose code page 437 byte is below 32 would arrive as that control code. Only the codes
// the line editor takes as plain characters pass: a typed § (21) must not erase the line, nor ♥
// (3) end the program.
constexpr std::array<uint8_t, 11> kPlainControlBytes = {1, 4, 15, 16, 17, 19, 22, 23, 24, 25, 26};

// The byte of ², which the keyboard drops without a sound.
constexpr uint8_t kDroppedByte = 253;

constexpr int kMaxParams = 4;
constexpr uint32_t kNumberCap = 0x200000;  // beyond every code point

template <size_t N>
std::optional<KeyName> FindFinal(const std::array<FinalKey, N>& table, uint8_t final) {
  for (const FinalKey& row : table) {
    if (row.final == final) return row.name;
  }
  return std::nullopt;
}

std::optional<KeyName> TildeKey(uint32_t number) {
  for (const NumberKey& row : kTildeKeys) {
    if (row.number == number) return row.name;
  }
  return std::nullopt;
}

bool IsSequenceByte(uint8_t byte) { return byte >= 0x20 && byte < 0x7F; }

struct Params {
  int count = 0;
  std::array<uint32_t, kMaxParams> value{};

  // An omitted parameter reads as 0, which every user of it takes as its default.
  uint32_t operator[](int i) const { return i < count ? value[i] : 0; }
};

// Numbers separated by ';'; sub-parameters after ':' are dropped. False for any other byte
// (private markers, intermediates) or too many parameters.
bool ParseParams(std::span<const uint8_t> body, Params& params) {
  if (body.empty()) return true;
  params.count = 1;
  bool in_sub = false;
  for (const uint8_t byte : body) {
    if (byte == ';') {
      if (params.count == kMaxParams) return false;
      ++params.count;
      in_sub = false;
    } else if (byte == ':') {
      in_sub = true;
    } else if (IsDigit(byte)) {
      if (in_sub) continue;
      uint32_t& value = params.value[params.count - 1];
      value = std::min(value * 10 + (byte - '0'), kNumberCap);
    } else {
      return false;
    }
  }
  return true;
}

// The modifier parameter m: bits m - 1, with Meta taken as Alt and lock bits dropped.
uint8_t Modifiers(uint32_t m) {
  if (m < 2) return 0;
  const uint32_t bits = m - 1;
  uint8_t mods = static_cast<uint8_t>(bits & (kShift | kAltMod | kCtrl));
  if ((bits & 8) != 0) mods |= kAltMod;
  return mods;
}

// The key of a typed character beyond ASCII: its byte, or the character itself where code page
// 437 has none; nothing for ².
std::optional<Key> TypedKey(char32_t code_point) {
  const std::optional<uint8_t> byte = UnicodeToCp437(code_point);
  if (!byte) return Key::NoByte(code_point);
  return TypedByteKey(*byte);
}

Key AltChar(uint8_t ch) {
  if (ch < 32 || ch == 127) return kUnknownKey;  // Alt with a control key has no key of its own
  return Key::Alt(ch);
}

Key WithAlt(Key key) {
  switch (key.name) {
    case KeyName::kChar:
    case KeyName::kAlt:
      return AltChar(key.ch);
    case KeyName::kNoByte:
      return kUnknownKey;  // Alt with a character beyond ASCII has no key of its own
    case KeyName::kUnknown:
      return key;
    default:
      key.mods |= kAltMod;
      return key;
  }
}

// A key reported by its code point: ESC [ code ; m u, or ESC [ 27 ; m ; code ~.
std::optional<Key> KeyFromCode(uint32_t code, uint8_t mods) {
  const bool shift = (mods & kShift) != 0;
  const bool alt = (mods & kAltMod) != 0;
  const bool ctrl = (mods & kCtrl) != 0;
  switch (code) {
    case 13:
      if (alt) return kUnknownKey;
      return Key::Char(ctrl ? 10 : 13);
    case 9:
      if (mods == 0) return Key::Char(9);
      if (mods == kShift) return Key::Named(KeyName::kShiftTab);
      return kUnknownKey;
    case 8:
    case 127:
      return alt ? kUnknownKey : Key::Char(8);
    case 27:
      return (alt || ctrl) ? kUnknownKey : Key::Char(kEscByte);
    default:
      break;
  }
  const bool private_use = code >= 0xE000 && code <= 0xF8FF;  // keys without a character
  if (code == 0 || code > 0x10FFFF || private_use) return kUnknownKey;
  if (code < 32) return alt ? kUnknownKey : Key::Char(static_cast<uint8_t>(code));
  if (ctrl) {
    if (alt) return kUnknownKey;
    if (code >= 'a' && code <= 'z') return Key::Char(static_cast<uint8_t>(code - 'a' + 1));
    if (code >= 'A' && code <= '_') return Key::Char(static_cast<uint8_t>(code & 0x1F));
    if (code == '6') return Key::Char(30);
    if (code == '-' || code == '/') return Key::Char(31);
    return kUnknownKey;  // Ctrl-2, Ctrl-Space and the like have no character
  }
  if (code >= 127) {
    const std::optional<Key> typed = TypedKey(code);
    return typed && alt ? WithAlt(*typed) : typed;
  }
  uint8_t byte = static_cast<uint8_t>(code);
  if (shift && byte >= 'a' && byte <= 'z') byte = static_cast<uint8_t>(byte - 'a' + 'A');
  return alt ? AltChar(byte) : Key::Char(byte);
}

// ESC [ body final. None: a sequence that is no key press (paste brackets, focus).
std::optional<Key> DecodeCsi(std::span<const uint8_t> body, uint8_t final) {
  Params p;
  if (!ParseParams(body, p)) return kUnknownKey;  // mouse reports, replies and the like
  switch (final) {
    case '~':
      if (p.count == 1 && (p[0] == 200 || p[0] == 201)) return std::nullopt;
      if (p.count == 3 && p[0] == 27) return KeyFromCode(p[2], Modifiers(p[1]));
      if (p.count == 1 || p.count == 2) {
        if (const std::optional<KeyName> name = TildeKey(p[0])) {
          return Key::Named(*name, Modifiers(p[1]));
        }
      }
      return kUnknownKey;
    case '$':
    case '^':
    case '@':
      if (p.count == 1) {
        if (const std::optional<KeyName> name = TildeKey(p[0])) {
          const uint8_t mods = final == '$' ? kShift : final == '^' ? kCtrl : kCtrl | kShift;
          return Key::Named(*name, mods);
        }
      }
      return kUnknownKey;
    case 'u':
      if (p.count == 1 || p.count == 2) return KeyFromCode(p[0], Modifiers(p[1]));
      return kUnknownKey;
    case 'I':
    case 'O':
      if (p.count == 0) return std::nullopt;
      return kUnknownKey;
    case 'Z':
      if (p.count == 0) return Key::Named(KeyName::kShiftTab);
      if (p.count == 2 && p[0] == 1) {
        return Key::Named(KeyName::kShiftTab, Modifiers(p[1]) & ~kShift);
      }
      return kUnknownKey;
    default:
      break;
  }
  if (p.count == 0) {
    if (const std::optional<KeyName> name = FindFinal(kRxvtArrows, final)) {
      return Key::Named(*name, kShift);
    }
  }
  if (p.count <= 2 && p[0] <= 1) {
    if (const std::optional<KeyName> name = FindFinal(kLetterKeys, final)) {
      return Key::Named(*name, Modifiers(p[1]));
    }
  }
  return kUnknownKey;
}

// ESC O digits final; the digits, which some terminals send, are the modifier parameter.
Key DecodeSs3(std::span<const uint8_t> digits, uint8_t final) {
  Params p;
  ParseParams(digits, p);
  const uint8_t mods = Modifiers(p[0]);
  if (const std::optional<KeyName> name = FindFinal(kLetterKeys, final)) {
    return Key::Named(*name, mods);
  }
  if (const std::optional<KeyName> name = FindFinal(kRxvtArrows, final)) {
    return Key::Named(*name, kCtrl | mods);
  }
  for (const KeypadChar& row : kKeypad) {
    if (row.final == final) return Key::Char(row.ch);
  }
  return kUnknownKey;
}

}  // namespace

std::optional<Key> TypedByteKey(uint8_t byte) {
  if (byte == kDroppedByte) return std::nullopt;
  if (byte < 32 && std::find(kPlainControlBytes.begin(), kPlainControlBytes.end(), byte) ==
                       kPlainControlBytes.end()) {
    return kUnknownKey;
  }
  return Key::Char(byte);
}

void KeyDecoder::Feed(uint8_t byte, std::vector<Key>& out) {
  switch (state_) {
    case State::kGround:
      Ground(byte, out);
      return;
    case State::kEsc:
      Escape(byte, out);
      return;
    case State::kEscEsc:
      EscapeEscape(byte, out);
      return;
    case State::kCsi:
      Csi(byte, out);
      return;
    case State::kSs3:
      Ss3(byte, out);
      return;
    case State::kLinuxFKey:
      if (!IsSequenceByte(byte)) break;
      if (byte >= 'A' && byte <= 'E') {
        Finish(Key::Named(static_cast<KeyName>(static_cast<int>(KeyName::kF1) + (byte - 'A'))),
               out);
      } else {
        Finish(kUnknownKey, out);
      }
      return;
    case State::kMouse:
      if (byte < 0x20) break;  // report bytes are all 32 or more
      if (++size_ == 3) Finish(kUnknownKey, out);
      return;
    case State::kUtf8:
      Utf8(byte, out);
      return;
  }
  // A byte that cannot belong to the sequence ends it and counts on its own.
  Broken(out);
  Ground(byte, out);
}

void KeyDecoder::Timeout(std::vector<Key>& out) {
  switch (state_) {
    case State::kGround:
      return;
    case State::kEscEsc:
      out.push_back(Key::Char(kEscByte));
      [[fallthrough]];
    case State::kEsc:
      out.push_back(Key::Char(kEscByte));
      Reset();
      return;
    default:
      Broken(out);
      return;
  }
}

void KeyDecoder::Ground(uint8_t byte, std::vector<Key>& out) {
  if (byte == kEscByte) {
    state_ = State::kEsc;
  } else if (byte == 0) {
    out.push_back(kUnknownKey);  // Ctrl-Space or Ctrl-2: a key without a character
  } else if (byte == 127 || byte == 8) {
    out.push_back(Key::Char(8));
  } else if (byte < 0x80) {
    out.push_back(Key::Char(byte));
  } else {
    state_ = State::kUtf8;
    Utf8(byte, out);
  }
}

void KeyDecoder::Escape(uint8_t byte, std::vector<Key>& out) {
  if (byte == kEscByte) {
    state_ = State::kEscEsc;
  } else if (byte == '[') {
    state_ = State::kCsi;
  } else if (byte == 'O') {
    state_ = State::kSs3;
  } else if (IsSequenceByte(byte)) {
    out.push_back(Key::Alt(byte));
    Reset();
  } else if (byte >= 0x80) {
    const char lead = static_cast<char>(byte);
    size_t length = 0;
    DecodeUtf8(std::string_view(&lead, 1), length);
    if (length == 0) {  // a character begins: Alt with it
      alt_ = true;
      state_ = State::kUtf8;
      Hold(byte);
    } else {  // a byte that is no character at all
      out.push_back(Key::Char(kEscByte));
      Reset();
    }
  } else {
    // A control key cannot take Alt this way: it and the Esc before it are two keys.
    out.push_back(Key::Char(kEscByte));
    Reset();
    Ground(byte, out);
  }
}

void KeyDecoder::EscapeEscape(uint8_t byte, std::vector<Key>& out) {
  if (byte == '[' || byte == 'O') {  // terminals that send Alt as an ESC before the sequence
    alt_ = true;
    state_ = byte == '[' ? State::kCsi : State::kSs3;
    return;
  }
  out.push_back(Key::Char(kEscByte));
  state_ = State::kEsc;
  Escape(byte, out);
}

void KeyDecoder::Csi(uint8_t byte, std::vector<Key>& out) {
  if (!IsSequenceByte(byte)) {
    Broken(out);
    Ground(byte, out);
    return;
  }
  if (size_ == 0 && !overlong_) {
    if (byte == '[') {
      state_ = State::kLinuxFKey;
      return;
    }
    if (byte == 'M') {  // an old-style mouse report: three raw bytes follow
      state_ = State::kMouse;
      return;
    }
  }
  const std::span<const uint8_t> body(held_.data(), size_);
  const bool rxvt_final =
      byte == '$' && !overlong_ && size_ > 0 && std::all_of(body.begin(), body.end(), IsDigit);
  if (byte >= 0x40 || rxvt_final) {
    Finish(overlong_ ? kUnknownKey : DecodeCsi(body, byte), out);
    return;
  }
  Hold(byte);
}

void KeyDecoder::Ss3(uint8_t byte, std::vector<Key>& out) {
  if (!IsSequenceByte(byte)) {
    Broken(out);
    Ground(byte, out);
    return;
  }
  if (IsDigit(byte)) {
    Hold(byte);
    return;
  }
  const bool modifier_fits = !overlong_ && size_ <= 2;
  Finish(
      modifier_fits ? DecodeSs3(std::span<const uint8_t>(held_.data(), size_), byte) : kUnknownKey,
      out);
}

void KeyDecoder::Utf8(uint8_t byte, std::vector<Key>& out) {
  Hold(byte);
  size_t length = 0;
  const std::optional<char32_t> code_point =
      DecodeUtf8(std::string_view(reinterpret_cast<const char*>(held_.data()), size_), length);
  if (code_point) {
    Finish(TypedKey(*code_point), out);
    return;
  }
  if (length == 0) return;  // more bytes to come
  // A malformed character is dropped. When the new byte is what broke it, that byte starts
  // afresh.
  const bool restart = length < size_;
  Reset();
  if (restart) Ground(byte, out);
}

void KeyDecoder::Finish(std::optional<Key> key, std::vector<Key>& out) {
  if (key) out.push_back(alt_ ? WithAlt(*key) : *key);
  Reset();
}

void KeyDecoder::FinishIntroducer(uint8_t introducer, std::vector<Key>& out) {
  if (alt_) out.push_back(Key::Char(kEscByte));
  out.push_back(Key::Alt(introducer));
  Reset();
}

void KeyDecoder::Broken(std::vector<Key>& out) {
  switch (state_) {
    case State::kCsi:
    case State::kSs3:
      if (size_ == 0 && !overlong_) {
        FinishIntroducer(state_ == State::kCsi ? '[' : 'O', out);
        return;
      }
      break;
    case State::kUtf8:
      Reset();  // an incomplete character is dropped
      return;
    default:
      break;
  }
  Finish(kUnknownKey, out);
}

void KeyDecoder::Hold(uint8_t byte) {
  if (size_ < kMaxSequence) {
    held_[size_++] = byte;
  } else {
    overlong_ = true;
  }
}

void KeyDecoder::Reset() {
  state_ = State::kGround;
  alt_ = false;
  overlong_ = false;
  size_ = 0;
}

}  // namespace fnissare
