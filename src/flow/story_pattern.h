// --find -E: a POSIX extended regular expression matched against the whole text of a story.
#pragma once

#include <locale.h>
#include <regex.h>

#include <string>
#include <string_view>

#include "storage/story_record.h"
#include "terminal/charset.h"
#include "text/cp437.h"

namespace fnissare {

// Whether a story's text matches a pattern, whatever the case of its letters. The text is the
// story's rows, all its pages, as StoryLength counts them: each run of blanks and line ends
// between two characters one blank, none at the ends, so ^ and $ stand at the story's ends and
// a phrase is found across a line break. Story and pattern are matched as UTF-8 in the C.UTF-8
// locale whatever locale the program runs in, so that å, ä and ö are letters, one character
// each, and Å matches å.
class StoryPattern {
 public:
  // `pattern` is in the codeset of `charset`, as typed.
  StoryPattern(std::string_view pattern, const Charset& charset);
  ~StoryPattern();
  StoryPattern(const StoryPattern&) = delete;
  StoryPattern& operator=(const StoryPattern&) = delete;

  // Why the pattern cannot be used, in the locale's codeset; empty when it can.
  const std::string& error() const { return error_; }
  // Whether that is the pattern's own fault, not the system's.
  bool bad_pattern() const { return bad_pattern_; }

  // The next page is the first of a story.
  void Restart();
  // Takes one page of the story on.
  void Feed(const StoryRecord& page);
  // Whether the story's text so far matches; a story without a character matches nothing.
  bool found() const;
  // The text matched, in UTF-8.
  const std::string& text() const { return text_; }

 private:
  locale_t utf8_ = nullptr;
  regex_t regex_{};
  bool compiled_ = false;
  std::string error_;
  bool bad_pattern_ = false;
  GlyphTable glyphs_;
  std::string text_;
  bool gap_ = false;  // blanks or a line end since the last character
};

}  // namespace fnissare
