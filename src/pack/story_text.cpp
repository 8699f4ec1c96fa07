/*
 * Turns a text of stories into rows of page columns. SplitStories cuts the text into lines and has
 * DecodeRow make each one a row of the story being built, until a lone "%" or the end of the text
 * closes that story. The first line that is not UTF-8 ends the split, with the stories closed
 * before it still in the result.
 */
#include "pack/story_text.h"

#include "pack/page_shape.h"
#include "text/cp437.h"
#include "text/shown_text.h"

namespace fnissare {

std::optional<size_t> DecodeRow(std::string_view line, std::u32string& row) {
  row.clear();
  size_t pos = 0;
  while (pos < line.size()) {
    size_t length = 0;
    std::optional<char32_t> code_point = DecodeUtf8(line.substr(pos), length);
    if (!code_point) return pos;
    if (*code_point == U'\t') {
      // A tab fills up to the next stop: with stops every 8 columns, 3 characters before it give 5
      // blanks.
      row.append(kTabStop - row.size() % kTabStop, U' ');
    } else {
      row += *code_point;
    }
    pos += length;
  }
  while (!row.empty() && row.back() == U' ') row.pop_back();
  return std::nullopt;
}

SplitResult SplitStories(std::string_view text, std::string_view file_name) {
  SplitResult result;
  if (text.starts_with(kByteOrderMark)) text.remove_prefix(kByteOrderMark.size());
  TextStory story;
  auto finish_story = [&] {
    while (!story.rows.empty() && story.rows.back().empty()) story.rows.pop_back();
    if (!story.rows.empty()) {
      story.number = result.stories.size() + 1;
      result.stories.push_back(std::move(story));
    }
    story = TextStory{};
  };
  size_t line_number = 0;
  std::u32string row;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // With no newline left, `end` is npos and `end + 1` would wrap to 0, so the loop would never
    // finish.
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    ++line_number;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line == "%") {
      finish_story();
      continue;
    }
    if (story.rows.empty()) story.first_line = line_number;
    if (std::optional<size_t> bad = DecodeRow(line, row)) {
      result.error = ShownText(file_name) + ":" + std::to_string(line_number) +
                     ": the text is not UTF-8 (byte " + std::to_string(*bad + 1) + " of the line)";
      return result;
    }
    story.rows.push_back(row);
  }
  finish_story();
  return result;
}

}  // namespace fnissare
