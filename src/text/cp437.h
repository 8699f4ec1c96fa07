// Code page 437: the single-byte character set of every text, file name and story line.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace fnissare {
// The tables stand here, not in the source file, so that texts can be converted while compiling.
namespace cp437_detail {

inline constexpr std::array<char32_t, 32> kLow = {
    0x0000, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022, 0x25D8, 0x25CB, 0x25D9,
    0x2642, 0x2640, 0x266A, 0x266B, 0x263C, 0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7,
    0x25AC, 0x21A8, 0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC};

inline constexpr std::array<char32_t, 128> kHigh = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 80
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  // 88
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 90
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,  // 98
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // A0
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  // A8
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // B0
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  // B8
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // C0
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  // C8
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // D0
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  // D8
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // E0
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,  // E8
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // F0
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,  // F8
};

inline constexpr uint8_t kMacronByte = 238;

struct Reverse {
  std::array<std::pair<char32_t, uint8_t>, 160 + 3> entries{};
  size_t size = 0;
};

constexpr Reverse BuildReverse() {
  Reverse r;
  for (int b = 1; b < 32; ++b) r.entries[r.size++] = {kLow[b], static_cast<uint8_t>(b)};
  r.entries[r.size++] = {0x2302, 127};
  for (int b = 128; b < 256; ++b) r.entries[r.size++] = {kHigh[b - 128], static_cast<uint8_t>(b)};
  // The screen shows 238 as a macron; German sharp s is often typed as beta.
  r.entries[r.size++] = {0x00AF, kMacronByte};
  r.entries[r.size++] = {0x03B2, 0xE1};
  std::sort(r.entries.begin(), r.entries.begin() + r.size);
  return r;
}

inline constexpr Reverse kReverse = BuildReverse();

}  // namespace cp437_detail

// The code point of a byte in code page 437 (bytes 1-31 and 127 as their graphic symbols,
// 0 as U+0000, 255 as the no-break space).
constexpr char32_t Cp437ToUnicode(uint8_t byte) {
  if (byte < 32) return cp437_detail::kLow[byte];
  if (byte == 127) return 0x2302;
  if (byte < 128) return byte;
  return cp437_detail::kHigh[byte - 128];
}

// Bytes that show as a blank cell: the space, and 0 and 255, which have no ink.
constexpr bool LooksBlank(uint8_t byte) { return byte == ' ' || byte == 0 || byte == 255; }

// What a screen cell shows for a byte: the glyph above, but 0 and 255 blank, and 238 as the
// macron so that separators and underlines draw as lines.
char32_t Cp437Glyph(uint8_t byte);

// How each byte's cell is written, indexed by the byte.
using GlyphTable = std::array<std::string, 256>;
// Every Cp437Glyph in UTF-8.
GlyphTable Utf8GlyphTable();
// Code page 437 text as plain text: tab, line feed and carriage return as they are, every other
// byte as `texts` writes it.
std::string PlainText(std::string_view cp437, const GlyphTable& texts);

// The byte for a code point, or none when code page 437 has no such character. Accepts the
// glyphs Cp437Glyph shows as well, so text copied off the screen maps back.
constexpr std::optional<uint8_t> UnicodeToCp437(char32_t code_point) {
  if (code_point >= 32 && code_point < 127) return static_cast<uint8_t>(code_point);
  const cp437_detail::Reverse& r = cp437_detail::kReverse;
  const auto end = r.entries.begin() + r.size;
  const auto it =
      std::lower_bound(r.entries.begin(), end, std::pair<char32_t, uint8_t>{code_point, 0});
  if (it != end && it->first == code_point) return it->second;
  return std::nullopt;
}

// A capital's small letter by Unicode's simple case mapping, for the capitals of Latin and Greek
// whose small letter code page 437 may have; any other character as it is. No locale plays a
// part, so the Turkish I is the small i here as everywhere.
constexpr char32_t SmallLetterOf(char32_t code_point) {
  if ((code_point >= U'A' && code_point <= U'Z') ||
      (code_point >= 0xC0 && code_point <= 0xDE && code_point != 0xD7) ||
      (code_point >= 0x391 && code_point <= 0x3AB && code_point != 0x3A2)) {
    return code_point + 0x20;
  }
  switch (code_point) {
    case 0x130:  // I with a dot above
      return U'i';
    case 0x178:  // Y with diaeresis
      return 0xFF;
    case 0x191:  // F with a hook
      return 0x192;
    case 0x1E9E:  // capital sharp s
      return 0xDF;
    case 0x212A:  // Kelvin sign
      return U'k';
    case 0x212B:  // Angstrom sign
      return 0xE5;
    default:
      return code_point;
  }
}

namespace cp437_detail {

constexpr std::array<uint8_t, 256> BuildSmallLetters() {
  std::array<uint8_t, 256> small{};
  for (int b = 0; b < 256; ++b) {
    const auto byte = static_cast<uint8_t>(b);
    small[byte] = UnicodeToCp437(SmallLetterOf(Cp437ToUnicode(byte))).value_or(byte);
  }
  return small;
}

inline constexpr std::array<uint8_t, 256> kSmallLetters = BuildSmallLetters();

}  // namespace cp437_detail

// The byte of the small letter of a byte's character where the code page has one, else the
// byte itself: Å as å, Σ as σ, I as i, and a control byte as it is.
constexpr uint8_t Cp437SmallLetter(uint8_t byte) { return cp437_detail::kSmallLetters[byte]; }

// Appends the UTF-8 form of a code point.
void AppendUtf8(std::string& out, char32_t code_point);

// Code page 437 bytes to UTF-8, byte by byte through Cp437ToUnicode.
std::string Cp437ToUtf8(std::string_view bytes);

// UTF-8 to code page 437; none when the text is not valid UTF-8 or holds a character that has
// no byte. `bad_at` (when given) receives the byte offset of the first offending character.
std::optional<std::string> Utf8ToCp437(std::string_view utf8, size_t* bad_at = nullptr);

// Decodes one UTF-8 sequence at the start of `text`. Returns the code point and sets `length`;
// none for a malformed or incomplete sequence (then `length` is the bytes to skip, at least 1,
// or 0 when the sequence is only incomplete).
constexpr std::optional<char32_t> DecodeUtf8(std::string_view text, size_t& length) {
  length = 0;
  if (text.empty()) return std::nullopt;
  const auto b0 = static_cast<uint8_t>(text[0]);
  size_t need;
  char32_t cp;
  char32_t min;
  if (b0 < 0x80) {
    length = 1;
    return b0;
  } else if ((b0 & 0xE0) == 0xC0) {
    need = 2, cp = b0 & 0x1F, min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    need = 3, cp = b0 & 0x0F, min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    need = 4, cp = b0 & 0x07, min = 0x10000;
  } else {
    length = 1;
    return std::nullopt;
  }
  for (size_t i = 1; i < need; ++i) {
    if (i >= text.size()) return std::nullopt;  // incomplete: length stays 0
    const auto b = static_cast<uint8_t>(text[i]);
    if ((b & 0xC0) != 0x80) {
      length = i;
      return std::nullopt;
    }
    cp = (cp << 6) | (b & 0x3F);
  }
  length = need;
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return std::nullopt;
  return cp;
}

namespace cp437_detail {

// Hands `put` the code page 437 byte of each character of the UTF-8 text, control characters as
// they are. Returns the offset of the first character that is malformed or has no byte.
template <typename Put>
constexpr std::optional<size_t> ForEachByte(std::string_view utf8, Put&& put) {
  size_t pos = 0;
  while (pos < utf8.size()) {
    size_t length = 0;
    const std::optional<char32_t> cp = DecodeUtf8(utf8.substr(pos), length);
    std::optional<uint8_t> byte = cp ? UnicodeToCp437(*cp) : std::nullopt;
    if (cp && *cp < 32) byte = static_cast<uint8_t>(*cp);
    if (!byte) return pos;
    put(static_cast<char>(*byte));
    pos += length;
  }
  return std::nullopt;
}

}  // namespace cp437_detail

// A string literal as a template argument: the UTF-8 text of a _cp437 literal.
template <size_t N>
struct Utf8Text {
  consteval Utf8Text(const char (&text)[N]) { std::copy_n(text, N, chars); }
  char chars[N]{};
};

namespace cp437_detail {

template <size_t N>
struct Bytes {
  std::array<char, N> bytes{};
  size_t size = 0;
};

// Never defined nor constexpr: a text that reaches this call while compiling stops the build,
// and the error names this function.
void CharacterNotInCodePage437();

template <Utf8Text kText>
consteval Bytes<sizeof(kText.chars)> Convert() {
  Bytes<sizeof(kText.chars)> out;
  const std::string_view utf8(kText.chars, sizeof(kText.chars) - 1);
  if (ForEachByte(utf8, [&out](char byte) { out.bytes[out.size++] = byte; })) {
    CharacterNotInCodePage437();
  }
  return out;
}

template <Utf8Text kText>
inline constexpr Bytes<sizeof(kText.chars)> kConverted = Convert<kText>();

}  // namespace cp437_detail

// "Tryck på RETURN"_cp437: a text written in UTF-8, as the code page 437 bytes the program
// prints, made while compiling. A character the code page lacks stops the build.
template <Utf8Text kText>
consteval std::string_view operator""_cp437() {
  return {cp437_detail::kConverted<kText>.bytes.data(), cp437_detail::kConverted<kText>.size};
}

// The byte of one character, made while compiling as _cp437 makes it: Cp437Byte(U'═').
consteval uint8_t Cp437Byte(char32_t code_point) {
  const std::optional<uint8_t> byte = UnicodeToCp437(code_point);
  if (!byte) cp437_detail::CharacterNotInCodePage437();
  return *byte;
}

}  // namespace fnissare
