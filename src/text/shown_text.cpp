/*
 * Turns characters that could act on a terminal into visible codes. ActsOnTerminal judges whole
 * code points: ShownText asks it after decoding UTF-8 but tests the bytes itself in an 8-bit
 * codeset, and NameCharacter asks it whether the character may follow its code.
 */
#include "text/shown_text.h"

#include <array>
#include <cstdio>
#include <optional>

#include "text/cp437.h"

namespace fnissare {
namespace {

// The format must end in a NUL, as a literal does, since snprintf is given no length for it. The
// code point U+10FFFF as <U+10FFFF> needs 11 of the 16 bytes.
std::string Formatted(std::string_view format, unsigned value) {
  std::array<char, 16> text{};
  std::snprintf(text.data(), text.size(), format.data(), value);
  return text.data();
}

}  // namespace

bool ActsOnTerminal(char32_t c) {
  // DEL (0x7F) is not caught here but by the range below 0xA0 on the next line.
  if (c < 0x7F) return c < 0x20;
  return (c < 0xA0) || c == 0xAD || c == 0x61C || c == 0x180E || (c >= 0x200B && c <= 0x200F) ||
         (c >= 0x2028 && c <= 0x202E) || (c >= 0x2060 && c <= 0x206F) || c == 0xFEFF ||
         (c >= 0xFFF9 && c <= 0xFFFB);
}

std::string ShownText(std::string_view text, bool utf8) {
  std::string shown;
  if (!utf8) {
    for (const char c : text) {
      const auto byte = static_cast<unsigned char>(c);
      if (byte < 0x20 || (byte >= 0x7F && byte < 0xA0)) {
        shown += Formatted("<U+%04X>", byte);
      } else {
        shown += c;
      }
    }
    return shown;
  }
  while (!text.empty()) {
    size_t length = 0;
    std::optional<char32_t> code_point = DecodeUtf8(text, length);
    if (!code_point) {
      shown += Formatted("<0x%02X>", static_cast<unsigned char>(text.front()));
      // Dropping a single byte lets decoding resume right behind it: 0x9B and then 31m gives
      // <0x9B>31m.
      text.remove_prefix(1);
      continue;
    }
    if (ActsOnTerminal(*code_point)) {
      shown += Formatted("<U+%04X>", static_cast<unsigned>(*code_point));
    } else {
      shown.append(text.substr(0, length));
    }
    text.remove_prefix(length);
  }
  return shown;
}

std::string NameCharacter(char32_t code_point) {
  std::string name = Formatted("U+%04X", static_cast<unsigned>(code_point));
  if (!ActsOnTerminal(code_point)) {
    name += " (";
    AppendUtf8(name, code_point);
    name += ")";
  }
  return name;
}

}  // namespace fnissare
