// Russian text that wrote the letter yo as a backtick.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace fnissare {

// Some Russian collections write ё as a backtick, as the code pages they were typed in
// lacked it: a backtick after a Cyrillic letter and before another, a blank, punctuation or
// the line's end, unless it closes a word that one opened. It is a capital where the letters
// around it are. Returns the line with those read as ё, in `scratch` when it changed, and
// counts them in `count`.
std::string_view YoForBackticks(std::string_view line, std::string& scratch, size_t& count);

}  // namespace fnissare
