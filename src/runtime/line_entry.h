// Typed lines: the line editor and the two prompts built on it.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "runtime/console.h"

namespace fnissare {

inline constexpr size_t kMaxLineLength = 255;
// Characters typed ahead of the editor that are shown together, in one frame.
inline constexpr size_t kTypeAheadGroupSize = 16;

// Takes one line at the print position, echoing through the screen; Ctrl-C ends the program
// with "*Break*", the end of redirected input with "Input past end of file".
std::string EditLine(Console& console);

// The prompt, then lines until one is empty or a number; its value is thrown away.
void PressReturnPrompt(Console& console, std::string_view prompt);

// The prompt and one line, stored left-aligned in `field` and filled with blanks.
void ReadLineIntoField(Console& console, std::string_view prompt, std::span<char> field);

}  // namespace fnissare
