// Reading and adding stories in a terminal and from redirected input, against real files.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "menu_screens.h"
#include "program_waits.h"
#include "pty_harness.h"
#include "redirected_run.h"
#include "story_files.h"
#include "temp_dir.h"
#include "text/cp437.h"

namespace fnissare::e2e {
namespace {

const std::string kSeparator = SeparatorText();

// What tells one category's screens from another's. The key picks the category in the reading menu
// and in the adding menu alike, and background is a colour number as PcColor takes it.
struct CategoryCase {
  const char* name;
  const char* key;
  const char* file;  // its host name
  int background;
  const char* reading_header;
  const char* adding_header;
  const char* prompt = " Tryck på RETURN";
};

const CategoryCase kDetDu{"DetDu",
                          "1",
                          "DET_DU.DAT",
                          1,
                          "Läser historier från filen DET_DU.DAT",
                          "Lägga in nya historier i filen DET_DU.DAT"};
// The adding header is expected without the ring over the A, unlike the file name and the reading
// header. Both headers are compared as they stand here, so they must not be made alike.
const CategoryCase kDaliga{"Daliga",
                           "3",
                           "DÅLIGA.DAT",
                           3,
                           "Läser historier från filen DÅLIGA.DAT",
                           "Lägga in nya historier i filen DALIGA.DAT"};

// GoogleTest finds this by its name and prints the category's name for a parameter instead of its
// raw bytes.
void PrintTo(const CategoryCase& c, std::ostream* out) { *out << c.name; }

// A story page: the header, the separator, 21 rows of the story, the prompt on row 24.
ExpectedScreen Page(const CategoryCase& category, const std::string& story) {
  ExpectedScreen screen;
  for (ExpectedRow& row : screen) row = {"", 15, category.background};
  screen[0] = {HeaderText(category.reading_header), 15, 3};
  screen[1].text = kSeparator;
  // A story is one run of CP437 bytes without line ends, 80 to a row: row 0 starts at byte 0 and
  // shows on screen row 3, row 20 starts at byte 1600 and shows on row 23. A story shorter than
  // 1600 bytes would make substr throw.
  for (size_t row = 0; row < 21; ++row) {
    std::string text = Cp437ToUtf8(std::string_view(story).substr(row * 80, 80));
    // RowText drops trailing blanks, so the expected text must as well.
    text.erase(text.find_last_not_of(' ') + 1);
    screen[row + 2].text = text;
  }
  screen[23].text = category.prompt;
  return screen;
}

// The prompt " Tryck på RETURN" fills 16 columns, which leaves the cursor in column 17. In UTF-8
// it has 17 bytes, so its length in bytes is not its width.
constexpr CursorPos kPagePromptEnd{24, 17};

// Words placed on the rows of a page: line 1 from row 3, line 4 from row 13, line 7 on row 23.
std::string Story(const std::string& first, const std::string& middle, const std::string& last) {
  return StoredStory({Cp437(first), "", "", std::string(80, ' ') + Cp437(middle), "", "",
                      std::string(160, ' ') + Cp437(last)});
}

class StoryTest : public ::testing::Test {
 protected:
  // An ASSERT leaves only this function, so tests call it inside ASSERT_NO_FATAL_FAILURE to stop
  // as well. Calling it again replaces the session, and the earlier one is killed if it still
  // runs.
  void Start(const PtyOptions& options) {
    session_ = std::make_unique<PtySession>(options);
    ASSERT_TRUE(WaitForScreen(ReadingMenu(), "the reading menu"));
  }
  void Start() { Start(ProgramInTerminal(dir_)); }

  ::testing::AssertionResult WaitForScreen(const ExpectedScreen& screen, const char* what,
                                           ColorMode mode = ColorMode::kAnsi256) {
    // Waits for the texts only; callers compare colours afterwards. The mode serves just the list
    // of differences in a failure message.
    if (session_->WaitFor([&] { return ShowsTexts(*session_, screen); })) {
      return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure()
           << what << " did not appear\n"
           << ScreenDifferences(*session_, screen, mode) << session_->ScreenDump();
  }

  // A page with its texts and colours, waiting at its prompt with the cursor shown.
  void ExpectPage(const CategoryCase& category, const std::string& story, const char* what) {
    const ExpectedScreen page = Page(category, story);
    ASSERT_TRUE(WaitForScreen(page, what));
    EXPECT_EQ(ScreenDifferences(*session_, page, ColorMode::kAnsi256), "")
        << what << "\n"
        << session_->ScreenDump();
    // The cursor gets a wait of its own because it may be shown and placed after the last text has
    // arrived.
    EXPECT_TRUE(session_->WaitFor([&] {
      return session_->cursor_visible() && session_->Cursor() == kPagePromptEnd;
    })) << what
        << ": the prompt does not wait\n"
        << session_->ScreenDump();
  }

  // Declared before the session, so it is destroyed after it: the program is gone before its
  // directory is.
  TempDir dir_;
  std::unique_ptr<PtySession> session_;
};

TEST_F(StoryTest, EveryStoryOfACategoryShowsOnAPageOfItsOwnInFileOrder) {
  const std::string first =
      Story("Det var en gång en älg som ville bli ren.", "Den köpte tvål.", "Det gick sådär.");
  const std::string second =
      Story("Varför går Åsa på tå?", "För att inte väcka tårna.", "Slut på den här.");
  // Stories follow each other with nothing between them, so the file is simply the two joined.
  dir_.WriteFile(kDetDu.file, first + second);
  ASSERT_NO_FATAL_FAILURE(Start());

  session_->Send(kDetDu.key);
  ASSERT_NO_FATAL_FAILURE(ExpectPage(kDetDu, first, "the first page"));
  // Each RETURN is sent only after the page before it was seen waiting, so it cannot be taken by
  // an earlier prompt.
  session_->Send("\r");
  ASSERT_NO_FATAL_FAILURE(ExpectPage(kDetDu, second, "the second page"));
  session_->Send("\r");
  ASSERT_TRUE(WaitForScreen(ReadingMenu(), "the reading menu after the last page"));
  EXPECT_EQ(ScreenDifferences(*session_, ReadingMenu(), ColorMode::kAnsi256), "");
  EXPECT_FALSE(session_->cursor_visible());
  EXPECT_EQ(dir_.ReadFile(kDetDu.file), first + second) << "reading changed the file";
}

// The information pages are white on brown, and brown reads as brown wherever the terminal can
// show it: of its 256 colours, or in 24-bit colour; only a terminal of 16 gets the ANSI brown.
TEST_F(StoryTest, TheInformationPagesAreWhiteOnBrownAsEachTerminalCanShowIt) {
  const CategoryCase information{"Information",
                                 "5",
                                 "FNISSARE.INF",
                                 6,
                                 "Information till FNISSARE  version 2.55 av: Gycklarkonungen",
                                 "",
                                 " Tryck på RETURN för återgång till menyn."};
  const std::string page = Story("Om programmet.", "Det visar roliga historier.", "Slut.");
  dir_.WriteFile(information.file, page);
  // The same background, number 6, is expected in four forms. The two 256-colour terminals must
  // agree, COLORTERM alone turns the first of them to 24-bit colour, and plain xterm gets index 3.
  const struct {
    const char* term;
    std::optional<std::string> colorterm;
    ColorMode mode;
    TermColor brown;
  } cases[] = {
      {"xterm-256color", std::nullopt, ColorMode::kAnsi256, TermColor::Indexed(130)},
      {"tmux-256color", std::nullopt, ColorMode::kAnsi256, TermColor::Indexed(130)},
      {"xterm-256color", "truecolor", ColorMode::kTrueColor, TermColor::Rgb(0xAA5500)},
      {"xterm", std::nullopt, ColorMode::kAnsi16, TermColor::Indexed(3)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.term << " COLORTERM=" << c.colorterm.value_or(""));
    PtyOptions options = ProgramInTerminal(dir_, 25, 80, c.colorterm);
    // Set after the options are built and before the start, as the program gets its environment
    // when it is executed.
    options.child.env["TERM"] = c.term;
    ASSERT_NO_FATAL_FAILURE(Start(options));
    session_->Send(information.key);
    const ExpectedScreen expected = Page(information, page);
    ASSERT_TRUE(WaitForScreen(expected, "the information page", c.mode));
    EXPECT_EQ(ScreenDifferences(*session_, expected, c.mode), "") << session_->ScreenDump();
    // The brown is written out in the table instead of taken from PcColor, so a change in that
    // mapping cannot pass unseen.
    EXPECT_EQ(session_->Cell(3, 1).bg, c.brown);
    EXPECT_EQ(session_->Cell(3, 1).fg, PcColor(15, c.mode));
    session_->Send("\r");
    ASSERT_TRUE(WaitForScreen(ReadingMenu(), "the reading menu after the page", c.mode));
    EXPECT_EQ(ScreenDifferences(*session_, ReadingMenu(), c.mode), "");
  }
}

class AddedStoryTest : public StoryTest, public ::testing::WithParamInterface<CategoryCase> {};

// Follows a story all the way: typed in the adding menu, found in the file, then read back after
// the story that was there before.
TEST_P(AddedStoryTest, ShowsLastWhenTheCategoryIsRead) {
  const CategoryCase& category = GetParam();
  const std::string old_story = Story("En gammal historia.", "Mitt i den.", "Dess slut.");
  dir_.WriteFile(category.file, old_story);
  ASSERT_NO_FATAL_FAILURE(Start());
  session_->Send("6");
  ASSERT_TRUE(WaitForScreen(AddingMenu(), "the adding menu"));

  session_->Send(category.key);
  // Seven lines fill one story. The empty line, the leading blanks, the lone comma and the
  // quotation marks must all be stored exactly as typed.
  const std::vector<std::string> typed = {"En ny historia om en häst.",
                                          "",
                                          "Hästen åt hö.",
                                          "  med blanka först",
                                          ",",
                                          "\"citat\"",
                                          "Sista raden."};
  for (size_t i = 0; i < typed.size(); ++i) {
    const int row = 3 + static_cast<int>(i);
    // Line i is asked for on row 3 + i, so the seven prompts stand on rows 3 to 9. "Historia:" is
    // nine columns wide and the cursor waits in column 10. Waiting for this before typing ties
    // each line to its own prompt.
    ASSERT_TRUE(session_->WaitFor([&] {
      return session_->RowText(row) == "Historia:" && session_->cursor_visible() &&
             session_->Cursor() == CursorPos{row, 10};
    })) << session_->ScreenDump();
    if (i == 0) {
      EXPECT_EQ(session_->RowText(1), HeaderText(category.adding_header));
      EXPECT_EQ(session_->RowText(2), kSeparator);
      // The first and last columns show that the header's and the page's backgrounds reach across
      // the whole width.
      for (int col : {1, 80}) {
        EXPECT_EQ(session_->Cell(1, col).bg, PcColor(3, ColorMode::kAnsi256));
        EXPECT_EQ(session_->Cell(3, col).bg, PcColor(category.background, ColorMode::kAnsi256));
      }
      EXPECT_EQ(session_->Cell(3, 1).fg, PcColor(15, ColorMode::kAnsi256));
    }
    session_->Send(typed[i] + "\r");
  }
  ASSERT_TRUE(WaitForRow(*session_, 11, "Skriver in."));
  EXPECT_EQ(session_->RowText(10), "");
  std::vector<std::string> stored;
  // The file holds CP437 while the test's own text is UTF-8, so every line is converted before the
  // stored form is built.
  for (const std::string& line : typed) stored.push_back(Cp437(line));
  const std::string new_story = StoredStory(stored);
  // Looked at while "Skriver in." still stands and no key has been pressed, so the story must be
  // on disk before the user answers.
  EXPECT_EQ(dir_.ReadFile(category.file), old_story + new_story) << "not written before RETURN";

  session_->Send("\r");
  ASSERT_TRUE(WaitForScreen(AddingMenu(), "the adding menu after the story"));
  session_->Send("0");
  ASSERT_TRUE(WaitForScreen(ReadingMenu(), "the reading menu"));
  session_->Send(category.key);
  ASSERT_NO_FATAL_FAILURE(ExpectPage(category, old_story, "the old story"));
  session_->Send("\r");
  ASSERT_NO_FATAL_FAILURE(ExpectPage(category, new_story, "the new story"));
  session_->Send("\r");
  ASSERT_TRUE(WaitForScreen(ReadingMenu(), "the reading menu after the last page"));
  // Checked again at the end, since neither leaving the adding menu nor reading may change the
  // file.
  EXPECT_EQ(dir_.ReadFile(category.file), old_story + new_story);
}

// The category's name becomes the end of the test's name, where GoogleTest takes only ASCII
// letters, digits and underscores; hence "Daliga" without its ring.
INSTANTIATE_TEST_SUITE_P(Categories, AddedStoryTest, ::testing::Values(kDetDu, kDaliga),
                         [](const auto& info) { return std::string(info.param.name); });

// Goes on one byte after each find, so overlapping finds count too: "aa" is found twice in "aaa".
size_t Count(const std::string& haystack, const std::string& needle) {
  size_t count = 0;
  for (size_t at = haystack.find(needle); at != std::string::npos;
       at = haystack.find(needle, at + 1)) {
    ++count;
  }
  return count;
}

TEST(RedirectedStoryTest, StoryAddedFromAFileIsReadBackLast) {
  TempDir dir;
  const std::string old_story = Story("Den gamla.", "", "");
  dir.WriteFile(kDetDu.file, old_story);
  const std::string line = Cp437("Den nya om en älg.");
  // The keys in order: 6 opens the adding menu and 1 picks the category; the line and its RETURN
  // are followed by six empty lines, which makes seven, and one more RETURN answers after the
  // writing. Then 0 goes back, 1 reads, two RETURNs pass the two pages and the last 0 ends the
  // program.
  const std::string input =
      "61" + line + "\r" + std::string(6, '\r') + "\r" + "0" + "1" + "\r" + "\r" + "0";
  const RedirectedResult result = RunRedirected(ProgramRedirected(dir, input));

  EXPECT_TRUE(result.status.ExitedWith(0)) << result.status << "\n" << result.errors;
  // With output going to a pipe, not a single escape sequence may be written.
  EXPECT_EQ(result.output.find('\x1b'), std::string::npos);
  EXPECT_EQ(dir.ReadFile(kDetDu.file), old_story + StoredStory({line}));
  // Two pages, the old story first: the new line shows once typed and once read.
  const std::string header = Cp437(HeaderText(kDetDu.reading_header));
  EXPECT_EQ(Count(result.output, header), 2u) << result.output;
  // The search starts at the first reading header, so the old story is found on its page and not
  // in anything printed while adding.
  const size_t old_at = result.output.find(Cp437("Den gamla."), result.output.find(header));
  ASSERT_NE(old_at, std::string::npos) << result.output;
  EXPECT_EQ(Count(result.output, line), 2u);
  // The last place of the new line is the one on its page; it must come after the old story for
  // the file's order to hold.
  EXPECT_GT(result.output.rfind(line), old_at) << result.output;
}

}  // namespace
}  // namespace fnissare::e2e
