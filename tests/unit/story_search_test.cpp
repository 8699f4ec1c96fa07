/*
 * Tests three ways of reading packed stories: turning pages back into text, searching for a plain
 * text, and searching by pattern. Records come either from the packer, cut into pages by a helper,
 * or from a helper that lays rows straight into records in CP437. The two searchers share a
 * protocol: Restart begins a story, Feed takes its pages in order, and found tells the outcome.
 * Cases therefore run a second story through the same object, to show that nothing of the first
 * survives Restart.
 */
#include "flow/story_search.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "flow/story_pattern.h"
#include "pack/story_pack.h"
#include "text/cp437.h"

namespace fnissare {
namespace {

// Reads a full kRecordLength bytes whatever the view's size, so the caller must pass at least that
// many.
StoryRecord RecordOf(std::string_view bytes) {
  StoryRecord record;
  std::copy_n(bytes.begin(), kRecordLength, record.bytes.begin());
  return record;
}

// Pages that --find reads one at a time, the story's records in order.
std::vector<StoryRecord> Pages(std::string_view records) {
  std::vector<StoryRecord> pages;
  // The bound admits whole records only; a shorter tail is dropped rather than read past its end.
  for (size_t at = 0; at + kRecordLength <= records.size(); at += kRecordLength) {
    pages.push_back(RecordOf(records.substr(at, kRecordLength)));
  }
  return pages;
}

// --find's text of whole stories is the packer's own unpacked text, page for page, so that
// packing it again gives the same records.
TEST(AppendPageTextTest, GivesWhatThePackerUnpacks) {
  std::string wide_rows;
  // Fifty rows are more than the 21 a record holds, so this story has to go on over several pages;
  // the check on packed.split below confirms it.
  for (int r = 1; r <= 50; ++r) wide_rows += std::string(r % 7 == 0 ? "" : "ord ") + "rad\n";
  const std::string text =
      "Ett skämt med å, ä, ö och ╔═╗.\n%\n  indraget   \n\n\nefter tomma\n%\n" +
      std::string("% \n%%\n ett procent\n%\n") + wide_rows + "%\n" + std::string(90, 'x') +
      " ett ord som bryts\n";
  const PackResult packed = PackStories(text, "t.txt");
  ASSERT_EQ(packed.error, "");
  ASSERT_GT(packed.split, 0u);
  const Charset utf8;
  std::string ours;
  bool story_starts = true;
  for (const StoryRecord& page : Pages(packed.records)) {
    // AppendPageText writes no separator between stories, so the loop adds it. It goes before a
    // page only when the page before ended its story, and not before the first, as the unpacked
    // text starts without one.
    if (story_starts && !ours.empty()) ours += "%\n";
    AppendPageText(page, utf8, ours);
    story_starts = !page.goesOn();
  }
  EXPECT_EQ(ours, UnpackStories(packed.records));
}

TEST(AppendPageTextTest, LeavesOutTheNoteOfAPageThatGoesOn) {
  // The r's, 25 empty rows and the s make 27 rows: 21 on the first page and 6 on the second. The
  // first page thus ends in blank rows, where the note can be put without covering text.
  const PackResult packed =
      PackStories(std::string(30, 'r') + "\n" + std::string(25, '\n') + "s\n", "t.txt");
  std::vector<StoryRecord> pages = Pages(packed.records);
  ASSERT_EQ(pages.size(), 2u);
  std::string plain;
  for (const StoryRecord& page : pages) AppendPageText(page, Charset(), plain);
  std::copy(kGoesOnNote.begin(), kGoesOnNote.end(), pages[0].bytes.begin() + kGoesOnNoteAt);
  ASSERT_TRUE(pages[0].showsGoesOnNote());
  std::string noted;
  for (const StoryRecord& page : pages) AppendPageText(page, Charset(), noted);
  EXPECT_EQ(noted, plain);
}

// A story of rows of 80 columns, one a record line or less, its record ends marked as going on.
std::vector<StoryRecord> Story(const std::vector<std::string>& rows) {
  // Rows must have a CP437 form, since the conversion is dereferenced unchecked, and take at most
  // 80 bytes, or they run into the next row.
  std::vector<StoryRecord> pages(1);
  size_t row = 0;
  for (const std::string& text : rows) {
    // The mark is written only once a 22nd row turns up, so exactly 21 rows give one page that
    // does not go on. It overwrites the last bytes of row 21, which must be free of text.
    if (row == 21) {
      std::copy(kContinuationMark.begin(), kContinuationMark.end(),
                pages.back().bytes.end() - kContinuationMark.size());
      pages.emplace_back();
      row = 0;
    }
    const std::string bytes = *Utf8ToCp437(text);
    std::copy(bytes.begin(), bytes.end(), pages.back().bytes.begin() + 80 * row++);
  }
  return pages;
}

TEST(StoryMatcherTest, FindsTheTextWhereverItStands) {
  struct Case {
    const char* what;
    std::vector<std::string> rows;
    std::string text;
    bool found;
  };
  // Twenty rows of x put "en svart" on row 21, the last of its page, and "   katt" first on the
  // next. A match has to pass the continuation mark, the page break and the leading blanks as one
  // blank.
  std::vector<std::string> page_break(20, "x");
  page_break.push_back("en svart");
  page_break.push_back("   katt");
  // In "overlap", the third a of "aaab" fails against the b of "aab", yet the last two a's still
  // begin a match. For the glyph cases, CP437 has the left arrow at byte 0x1B, the code of escape:
  // the arrow finds it, the control character does not.
  const Case cases[] = {
      // A mismatch after part of the text keeps what may still start it.
      {"overlap", {"aaab"}, "aab", true},
      {"overlap again", {"abababc"}, "ababc", true},
      {"no overlap", {"abac"}, "abc", false},
      {"at a row's end", {std::string(75, 'x') + " katt"}, "katt", true},
      {"across rows", {"svart", "katt"}, "svart katt", true},
      {"across rows with no blank", {"sva", "rt katt"}, "svart katt", false},
      {"across pages", page_break, "svart katt", true},
      {"blank runs", {"svart  \xc2\xa0  katt"}, "svart katt", true},
      {"no-break space in the text", {"svart katt"}, "svart\xc2\xa0katt", true},
      {"case of letters beyond ASCII",
       {"ÆRLIG ÅSNA ÜBER ÇA ÑO Σ"},
       "ærlig åsna über ça ño σ",
       true},
      {"a capital the code page lacks", {"à la carte"}, "À LA", true},
      {"glyphs of controls", {"\xe2\x86\x90[2J"}, "\xe2\x86\x90[2j", true},
      {"a control is no glyph", {"\xe2\x86\x90[2J"}, "\x1b[2J", false},
      {"not UTF-8", {"katt"}, "ka\xfftt", false},
      {"only blanks", {"   "}, "\xc2\xa0", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StoryMatcher matcher(c.text, Charset());
    matcher.Restart();
    for (const StoryRecord& page : Story(c.rows)) matcher.Feed(page);
    EXPECT_EQ(matcher.found(), c.found);
    // Each story starts afresh.
    matcher.Restart();
    // None of the texts above occurs in this row, so a true result could only be left over from
    // the story before.
    EXPECT_FALSE(matcher.Feed(Story({"inget här"}).front()));
  }
}

// A text in an 8-bit codeset is taken in it.
TEST(StoryMatcherTest, ReadsTheTextInTheCharset) {
  const Charset latin1("ISO-8859-1");
  if (!latin1.missing().empty()) GTEST_SKIP() << "iconv lacks ISO-8859-1";
  // 0xC5 is Å in ISO-8859-1 but, followed by S, is malformed UTF-8, so the match depends on the
  // charset given.
  StoryMatcher matcher("\xc5SNA", latin1);
  matcher.Restart();
  EXPECT_TRUE(matcher.Feed(Story({"en åsna"}).front()));
}

// The tests run in the C locale: the pattern's letters are those of C.UTF-8 all the same.
TEST(StoryPatternTest, MatchesTheStorysWholeText) {
  struct Case {
    const char* what;
    std::vector<std::string> rows;
    std::string pattern;
    bool found;
  };
  std::vector<std::string> page_break(20, "x");
  page_break.push_back("en svart");
  page_break.push_back("   katt");
  // A row end counts as a blank even when the row is full: 76 x's, a blank and "sva" fill all 80
  // columns, and "rt" below still does not complete "svart". In the last case "x*" could match
  // nothing at all, but a story without characters is not found by any pattern.
  const Case cases[] = {
      {"an alternative", {"en hund"}, "katt|hund", true},
      {"neither", {"en häst"}, "katt|hund", false},
      {"capitals beyond ASCII", {"ÅSNAN ÅT ÄPPLEN"}, "åsnan åt äpplen", true},
      {"small letters of a capital pattern", {"ölet"}, "^ÖLET$", true},
      {"another letter", {"åsna"}, "asna", false},
      {"a letter is one character", {"kätt"}, "^k.tt$", true},
      {"å ä ö are letters", {"Åsnans öl"}, "^[[:alpha:]]+ \\w+$", true},
      {"at a word's start", {"ett öl"}, "\\<öl\\>", true},
      {"and inside a word", {"fjöl"}, "j\\Böl", true},
      {"in a bracket", {"KÄTT"}, "k[aä]tt", true},
      {"across rows", {"en svart", "katt"}, "svart katt", true},
      {"across pages", page_break, "svart katt$", true},
      {"blank runs are one blank", {"svart     katt"}, "svart katt", true},
      {"and never two", {"svart     katt"}, "svart  katt", false},
      {"the story starts at its first character", {"   en katt"}, "^en katt$", true},
      {"each row ends in a blank", {"svart", "katt"}, "svartkatt", false},
      {"a full row too", {std::string(76, 'x') + " sva", "rt"}, "svart", false},
      {"glyphs of controls", {"\xe2\x86\x90[2J"}, "^\xe2\x86\x90\\[2j$", true},
      {"a story without a character", {"   ", ""}, "x*", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StoryPattern pattern(c.pattern, Charset());
    ASSERT_EQ(pattern.error(), "");
    pattern.Restart();
    for (const StoryRecord& page : Story(c.rows)) pattern.Feed(page);
    EXPECT_EQ(pattern.found(), c.found) << pattern.text();
    // Each story starts afresh: a blank one after it has no character.
    pattern.Restart();
    // This also holds for patterns that failed on the first story, so the check covers both
    // outcomes.
    pattern.Feed(Story({""}).front());
    EXPECT_FALSE(pattern.found()) << pattern.text();
  }
}

TEST(StoryPatternTest, LeavesOutTheNoteOfAPageThatGoesOn) {
  // Twenty-two rows are one more than a page holds, leaving a single "rad" on the second page.
  // "rad rad$" can then match only by joining the two pages.
  std::vector<StoryRecord> pages = Story(std::vector<std::string>(22, "rad"));
  ASSERT_EQ(pages.size(), 2u);
  std::copy(kGoesOnNote.begin(), kGoesOnNote.end(), pages[0].bytes.begin() + kGoesOnNoteAt);
  ASSERT_TRUE(pages[0].showsGoesOnNote());
  StoryPattern pattern("forts|rad rad$", Charset());
  pattern.Restart();
  for (const StoryRecord& page : pages) pattern.Feed(page);
  EXPECT_TRUE(pattern.found());
  // Needed besides found(), which the "forts" alternative would also make true if the note had got
  // into the text.
  EXPECT_EQ(pattern.text().find("forts"), std::string::npos) << pattern.text();
}

TEST(StoryPatternTest, SaysWhyABadPatternIsBad) {
  // Unclosed group, bracket and repeat count, an unknown character class, and a run of operators
  // ending in an open group.
  for (const char* bad : {"(katt", "k[att", "a{1", "[[:bokstav:]]", "*?+("}) {
    SCOPED_TRACE(bad);
    StoryPattern pattern(bad, Charset());
    EXPECT_TRUE(pattern.bad_pattern());
    EXPECT_NE(pattern.error(), "");
    pattern.Restart();
    // The story holds the pattern's own characters, so falling back to a plain search would find
    // it. Restart and Feed must still be callable after the error.
    pattern.Feed(Story({bad}).front());
    EXPECT_FALSE(pattern.found());
  }
}

// A pattern in an 8-bit codeset is taken in it.
TEST(StoryPatternTest, ReadsThePatternInTheCharset) {
  const Charset latin1("ISO-8859-1");
  if (!latin1.missing().empty()) GTEST_SKIP() << "iconv lacks ISO-8859-1";
  // Å and S match small letters, and the dot stands for the n of "åsna".
  StoryPattern pattern("^en \xc5S.A$", latin1);
  pattern.Restart();
  pattern.Feed(Story({"en åsna"}).front());
  EXPECT_TRUE(pattern.found());
}

}  // namespace
}  // namespace fnissare
