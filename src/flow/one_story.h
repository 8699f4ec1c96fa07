// One story printed as plain text and nothing else, for a shell's start-up file: no screen, no
// terminal modes, no file created or changed.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "storage/story_record.h"
#include "terminal/charset.h"

namespace fnissare {

// The rows a page shows of a record, 80 bytes each, without their trailing blanks and without
// the empty rows after the last one that holds something. Code page 437. The note that a page
// goes on is the page's, not the story's: it is left out, so a story reads the same however
// it is split.
std::vector<std::string> StoryRows(const StoryRecord& record);

// The rows of a story's pages as text in the terminal's codeset, a line each, with one empty
// line between pages. Every byte, controls too, is written as its glyph, so nothing a story
// file holds can act on a terminal.
std::string StoryText(std::span<const StoryRecord> pages, const Charset& charset);

// Which of several files, and which record in it, the n-th of all their records is (n from 0
// to the sum of `counts` less 1). Returns the file's index and the record's number from 1.
struct RecordPlace {
  size_t file;
  int64_t record;
};
RecordPlace PlaceOf(std::span<const int64_t> counts, int64_t n);

// The characters of a story's text, all its pages, as --short and --long count them: its rows
// as StoryRows gives them, each run of blanks (bytes 0 and 255 too, blank on the page) and line
// ends between two characters counted as one, and none before the first character or after the
// last, so that indenting a story or ending it with empty rows leaves it as short as it was.
int64_t StoryLength(std::span<const StoryRecord> pages);

// Which stories --story picks among. A story is short when its text holds at most `length`
// characters, each run of blanks and line ends counted as one (StoryLength).
struct StoryChoice {
  enum class Size { kAny, kShort, kLong };
  Size size = Size::kAny;
  int64_t length = 160;
  bool which = false;  // a line "(FILE NAME)" and a line "%" before the story
  // How the story is picked among them: at random; the one of the day (--today); or one not
  // shown this round (--fresh).
  enum class Pick { kRandom, kToday, kFresh };
  Pick pick = Pick::kRandom;
  size_t width = 0;    // rows wider than this wrapped (AppendWrapped); 0: printed as stored
};

// --story: one story, all its pages, picked at random from the categories of `keys` (digits
// of the table), or from every category of stories without `keys`, written to `out` a piece at a
// time; when the current folder has none, from the installed stories. A story without a
// character (StoryLength 0) is none. Every story is as likely, however many pages it has, and
// with --short or --long every story of those asked for. Returns the exit status: 0, or 1 with
// a line on `err` when there is no story to show. The stories are drawn up to `draws` times
// (never more often than there are records), and the files are read through once when no draw
// gives one.
inline constexpr int kChoiceDraws = 4096;
int PrintOneStory(std::string_view keys, const StoryChoice& choice, const Charset& charset, int out,
                  int err, int draws = kChoiceDraws);

}  // namespace fnissare
