// Code page 437: the single-byte character set of every text, file name and story line.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace fnissare {

// The code point of a byte in code page 437 (bytes 1-31 and 127 as their graphic symbols,
// 0 as U+0000, 255 as the no-break space).
char32_t Cp437ToUnicode(uint8_t byte);

// Bytes that show as a blank cell: the space, and 0 and 255, which have no ink.
constexpr bool LooksBlank(uint8_t byte) { return byte == ' ' || byte == 0 || byte == 255; }

// What a screen cell shows for a byte: the glyph above, but 0 and 255 blank, and 238 as the
// macron so that separators and underlines draw as lines.
char32_t Cp437Glyph(uint8_t byte);

// How each byte's cell is written, indexed by the byte.
using GlyphTable = std::array<std::string, 256>;
// Every Cp437Glyph in UTF-8.
GlyphTable Utf8GlyphTable();

// The byte for a code point, or none when code page 437 has no such character. Accepts the
// glyphs Cp437Glyph shows as well, so text copied off the screen maps back.
std::optional<uint8_t> UnicodeToCp437(char32_t code_point);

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
std::optional<char32_t> DecodeUtf8(std::string_view text, size_t& length);

}  // namespace fnissare
