/*
 * Converts between code page 437 bytes and UTF-8, either as the screen shows a byte or by the
 * plain code page table. Cp437Glyph makes the screen's choices and fills the table that PlainText
 * can write from, while Cp437ToUtf8 bypasses them. AppendUtf8 does the encoding for both ways out.
 */
#include "text/cp437.h"

namespace fnissare {

char32_t Cp437Glyph(uint8_t byte) {
  if (LooksBlank(byte)) return U' ';
  if (byte == cp437_detail::kMacronByte) return 0x00AF;
  return Cp437ToUnicode(byte);
}

GlyphTable Utf8GlyphTable() {
  GlyphTable glyphs;
  for (int b = 0; b < 256; ++b) AppendUtf8(glyphs[b], Cp437Glyph(static_cast<uint8_t>(b)));
  return glyphs;
}

std::string PlainText(std::string_view cp437, const GlyphTable& texts) {
  std::string out;
  out.reserve(cp437.size());
  for (const char c : cp437) {
    if (c == '\t' || c == '\n' || c == '\r') {
      out += c;
    } else {
      // The cast matters where char is signed: bytes from 128 up would index below the table.
      out += texts[static_cast<uint8_t>(c)];
    }
  }
  return out;
}

// U+2550 takes the three-byte branch and gives E2 95 90. Surrogates and values past U+10FFFF are
// not checked for.
void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

std::string Cp437ToUtf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (char c : bytes) AppendUtf8(out, Cp437ToUnicode(static_cast<uint8_t>(c)));
  return out;
}

std::optional<std::string> Utf8ToCp437(std::string_view utf8, size_t* bad_at) {
  std::string out;
  out.reserve(utf8.size());
  const std::optional<size_t> bad =
      cp437_detail::ForEachByte(utf8, [&out](char byte) { out += byte; });
  // On success `bad_at` is left untouched; on failure the bytes converted so far are dropped.
  if (!bad) return out;
  if (bad_at) *bad_at = *bad;
  return std::nullopt;
}

}  // namespace fnissare
