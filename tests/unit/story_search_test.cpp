#include "flow/story_search.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "story_pack.h"
#include "text/cp437.h"

namespace fnissare {
namespace {

StoryRecord RecordOf(std::string_view bytes) {
  StoryRecord record;
  std::copy_n(bytes.begin(), kRecordLength, record.bytes.begin());
  return record;
}

// Pages that --find reads one at a time, the story's records in order.
std::vector<StoryRecord> Pages(std::string_view records) {
  std::vector<StoryRecord> pages;
  for (size_t at = 0; at + kRecordLength <= records.size(); at += kRecordLength) {
    pages.push_back(RecordOf(records.substr(at, kRecordLength)));
  }
  return pages;
}

// --find's text of whole stories is the packer's own unpacked text, page for page, so that
// packing it again gives the same records.
TEST(AppendPageTextTest, GivesWhatThePackerUnpacks) {
  std::string wide_rows;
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
    if (story_starts && !ours.empty()) ours += "%\n";
    AppendPageText(page, utf8, ours);
    story_starts = !page.goesOn();
  }
  EXPECT_EQ(ours, UnpackStories(packed.records));
}

TEST(AppendPageTextTest, LeavesOutTheNoteOfAPageThatGoesOn) {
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
  std::vector<StoryRecord> pages(1);
  size_t row = 0;
  for (const std::string& text : rows) {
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
  std::vector<std::string> page_break(20, "x");
  page_break.push_back("en svart");
  page_break.push_back("   katt");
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
    EXPECT_FALSE(matcher.Feed(Story({"inget här"}).front()));
  }
}

// A text in an 8-bit codeset is taken in it.
TEST(StoryMatcherTest, ReadsTheTextInTheCharset) {
  const Charset latin1("ISO-8859-1");
  if (!latin1.missing().empty()) GTEST_SKIP() << "iconv lacks ISO-8859-1";
  StoryMatcher matcher("\xc5SNA", latin1);
  matcher.Restart();
  EXPECT_TRUE(matcher.Feed(Story({"en åsna"}).front()));
}

}  // namespace
}  // namespace fnissare
