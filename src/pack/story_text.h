// A text of stories as written: one story a block between lines holding a single "%".
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace fnissare {

inline constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// One story of a text file as its rows stand on the page: tabs expanded to stops every 8
// columns, trailing blanks of each row and trailing empty rows removed.
struct TextStory {
  size_t number = 0;      // counts the non-empty stories of the file from 1
  size_t first_line = 0;  // the line of the file that holds row 1
  std::vector<std::u32string> rows;
};

struct SplitResult {
  std::vector<TextStory> stories;
  std::string error;  // empty, or where the text is not UTF-8
};

// The stories of a whole text in memory, as written, for comparing texts. Stories with no
// rows, or blank rows only, are left out. `file_name` is for messages.
SplitResult SplitStories(std::string_view text, std::string_view file_name);

// Decodes one line into page columns for the strict check. Returns the offset of the first
// byte that is not UTF-8.
std::optional<size_t> DecodeRow(std::string_view line, std::u32string& row);

}  // namespace fnissare
