// Text from a command line or a story file, made safe to print in a message: nothing in it may
// act on the terminal that shows the message.
#pragma once

#include <string>
#include <string_view>

namespace fnissare {

// Characters that act on a terminal or reorder what it shows: controls, and the invisible
// formatting characters (bidirectional overrides, zero-width marks).
bool ActsOnTerminal(char32_t code_point);

// UTF-8 text with every such character as "<U+202E>" and every byte that is not UTF-8 as
// "<0xFF>"; everything else stays as it is. Text in an 8-bit codeset (`utf8` false) has its
// C0 and C1 controls and DEL shown so, every other byte left as it is.
std::string ShownText(std::string_view text, bool utf8 = true);

// "U+2013 (–)": the code and, when it shows as itself, the character.
std::string NameCharacter(char32_t code_point);

}  // namespace fnissare
