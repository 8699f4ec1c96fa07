// --find and --list: every story of some categories, each file read once from front to back in
// reads of many records, with no more than one story's worth of it looked at at a time.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "storage/story_record.h"
#include "terminal/charset.h"

namespace fnissare {

// Whether a story holds a text: plain text, found whatever the case of its letters (Å finds å,
// É finds é, I finds i, by the letters of code page 437 and the same in every locale), with each
// run of blanks and line ends in the story and in the text taken as one blank, so that a line break
// does not hide a phrase.
class StoryMatcher {
 public:
  // `text` is in the codeset of `charset`, as typed; blanks at its ends do not count. A
  // character that code page 437 lacks is found in no story.
  StoryMatcher(std::string_view text, const Charset& charset);

  // The next page is the first of a story.
  void Restart();
  // Reads one page of the story on; returns found(). The continuation mark and the note beside
  // it are the page's, not the story's, and each row ends in a line end.
  bool Feed(const StoryRecord& page);
  bool found() const { return state_ == pattern_.size(); }

 private:
  static constexpr uint16_t kBlank = 256;
  static constexpr uint16_t kNever = 257;  // a character no story holds
  void Scan(const char* bytes, size_t size);
  void Step(uint16_t symbol);

  std::array<uint16_t, 256> symbols_{};  // each byte as a lower case byte, or kBlank
  std::vector<uint16_t> pattern_;
  std::vector<size_t> fallback_;  // how much of the pattern a mismatch after i symbols keeps
  size_t state_ = 0;
  bool after_blank_ = true;
};

// Appends a page's rows in the form fnissare-pack unpacks a story to, so that packing the text
// again gives the page back: without the continuation mark, its note and the byte-0 rows after
// the last row of a page that goes on, trailing blanks trimmed, a row of a lone "%" with a blank
// after it. Each byte is its glyph in `charset`, so nothing stored acts on a terminal.
void AppendPageText(const StoryRecord& page, const Charset& charset, std::string& text);

// --find: every whole story of the categories of `keys` (none: all stories) that holds `text`, or
// with `pattern` whose text matches it as an extended regular expression (StoryPattern), in file
// order and category by category, as a collection fnissare-pack packs again; a line a category
// with its count of matches on `err`. Rows wider than `width`, when it is not 0, are wrapped.
// Returns 0 when a story matched, 1 when none did or the output could not be written, 2 when
// the pattern is bad.
int PrintMatchingStories(std::string_view keys, std::string_view text, bool pattern,
                         const Charset& charset, int out, int err, size_t width = 0);

// --list: a line a category of `keys` with its file, its name in the menu, its number of whole
// stories and their share, then the total, wrapped as --find's. Returns 0, or 1 when the output
// could not be written.
int ListStories(std::string_view keys, const Charset& charset, int out, int err, size_t width = 0);

}  // namespace fnissare
