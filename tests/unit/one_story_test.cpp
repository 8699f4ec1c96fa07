#include "flow/one_story.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "scratch_folder.h"
#include "storage/story_record.h"

namespace fnissare {
namespace {

// A record whose page rows are `rows` (code page 437), the rest blank.
StoryRecord PageOf(const std::vector<std::string>& rows) {
  StoryRecord record;
  record.bytes.fill(' ');
  for (size_t r = 0; r < rows.size(); ++r) {
    std::copy(rows[r].begin(), rows[r].end(), record.bytes.begin() + r * 80);
  }
  return record;
}

TEST(StoryRowsTest, TrailingBlanksAndEmptyRowsGoLeadingOnesStay) {
  const StoryRecord record = PageOf({"", "  Hej", "", std::string(80, 'x'), "slut   ", ""});
  EXPECT_EQ(StoryRows(record),
            (std::vector<std::string>{"", "  Hej", "", std::string(80, 'x'), "slut"}));
  // Bytes 0 and 255 look blank on the page and are trimmed as blanks are.
  StoryRecord zeros;
  EXPECT_TRUE(StoryRows(zeros).empty());
  StoryRecord mixed = PageOf({"a \xFF"});
  mixed.bytes[80 * 20 + 5] = '\0';
  EXPECT_EQ(StoryRows(mixed), std::vector<std::string>{"a"});
  // A row is 80 columns of a 240-byte line: the page breaks every line in three.
  StoryRecord line;
  line.bytes.fill(' ');
  std::fill_n(line.bytes.begin(), 240, 'y');
  EXPECT_EQ(StoryRows(line), std::vector<std::string>(3, std::string(80, 'y')));
}

// The record of a page that the story goes on from, laid out as the packer does it.
StoryRecord GoingOn(const std::vector<std::string>& rows) {
  StoryRecord record;
  for (size_t r = 0; r < rows.size(); ++r) {
    std::fill_n(record.bytes.begin() + r * 80, 80, ' ');
    std::copy(rows[r].begin(), rows[r].end(), record.bytes.begin() + r * 80);
  }
  std::copy(kContinuationMark.begin(), kContinuationMark.end(),
            record.bytes.end() - kContinuationMark.size());
  return record;
}

// The same, showing the note that the story goes on, as the packer writes it.
StoryRecord GoingOnNoted(const std::vector<std::string>& rows) {
  StoryRecord record = GoingOn(rows);
  std::copy(kGoesOnNote.begin(), kGoesOnNote.end(), record.bytes.begin() + kGoesOnNoteAt);
  return record;
}

std::string BytesOf(std::initializer_list<StoryRecord> records) {
  std::string bytes;
  for (const StoryRecord& record : records) bytes.append(record.bytes.data(), kRecordLength);
  return bytes;
}

std::string OnePageText(const StoryRecord& record) {
  return StoryText(std::span(&record, 1), Charset());
}

TEST(StoryTextTest, EveryByteAsItsGlyphAndNoControlReachesTheTerminal) {
  std::string row = "\x84 \x1B[2J\x07\x0D\x0A\x09\x0C\x7F";
  const std::string text = OnePageText(PageOf({row, "", "sista"}));
  EXPECT_EQ(text, "ä ←[2J•♪◙○♀⌂\n\nsista\n");
  for (const char c : text) {
    EXPECT_FALSE(static_cast<unsigned char>(c) < 0x20 && c != '\n') << int{c};
  }
  EXPECT_EQ(OnePageText(StoryRecord{}), "");
}

TEST(StoryTextTest, PagesFollowEachOtherWithOneEmptyRowBetween) {
  const StoryRecord pages[] = {GoingOn({"Ett", "", std::string(78, 'x')}), GoingOn({"  tv\x86"}),
                               PageOf({"tre"})};
  EXPECT_EQ(StoryText(pages, Charset()), "Ett\n\n" + std::string(78, 'x') + "\n\n  två\n\ntre\n");
}

// The note is the page's: a story reads the same with it or without it, and only where the
// page goes on and the note lies just before the mark is anything left out.
TEST(StoryTextTest, TheNoteThatAPageGoesOnIsNeverPartOfTheStory) {
  const StoryRecord noted[] = {GoingOnNoted({"Ett"}), GoingOnNoted({"tv\x86"}), PageOf({"tre"})};
  const StoryRecord plain[] = {GoingOn({"Ett"}), GoingOn({"tv\x86"}), PageOf({"tre"})};
  EXPECT_EQ(StoryText(noted, Charset()), "Ett\n\ntvå\n\ntre\n");
  EXPECT_EQ(StoryText(noted, Charset()), StoryText(plain, Charset()));
  EXPECT_EQ(StoryLength(noted), StoryLength(plain));
  // Text of the story's own in those columns stays: on a last page, or on one going on whose
  // bytes there are not the note.
  StoryRecord last = PageOf({});
  std::copy(kGoesOnNote.begin(), kGoesOnNote.end(), last.bytes.begin() + kGoesOnNoteAt);
  const std::string row21 = std::string(70, ' ') + "(forts.)";
  EXPECT_EQ(StoryRows(last).back(), row21);
  const std::vector<std::string> blank_rows(21, "");
  StoryRecord other = GoingOn(blank_rows);
  std::copy_n("(Forts.)", 8, other.bytes.begin() + kGoesOnNoteAt);
  EXPECT_EQ(StoryRows(other).back(), std::string(70, ' ') + "(Forts.)");
  StoryRecord note_and_more = GoingOnNoted(blank_rows);
  note_and_more.bytes[kGoesOnNoteAt - 1] = 'x';
  EXPECT_EQ(StoryRows(note_and_more).back(), std::string(69, ' ') + "x");
}

// Every run of blanks, line ends and page breaks is one character, and only between two others.
TEST(StoryLengthTest, RunsOfBlanksAndLineEndsCountOnce) {
  struct Case {
    const char* what;
    std::vector<StoryRecord> pages;
    int64_t length;
  };
  StoryRecord padded;  // byte 0 and 255 look blank, as on the page
  std::copy_n(
      "ab\0\0c\xFF\xFF"
      "d",
      8, padded.bytes.begin());
  StoryRecord full_rows = PageOf({std::string(80, 'x'), std::string(80, 'y')});
  const Case cases[] = {
      {"nothing", {StoryRecord{}}, 0},
      {"blank page", {PageOf({"", "   "})}, 0},
      {"one word", {PageOf({"Hej"})}, 3},
      {"a run of blanks", {PageOf({"Hej     du"})}, 6},
      {"indent and trailing blanks", {PageOf({"", "    Hej du   ", "", ""})}, 6},
      {"rows and empty rows between", {PageOf({"Hej", "", "", "  du"})}, 6},
      {"a full row's end is a line end", {full_rows}, 161},
      {"bytes that look blank", {padded}, 6},
      {"pages run together", {GoingOn({"Hej"}), GoingOn({"", "du"}), PageOf({"  igen "})}, 11},
      {"the mark is no character", {GoingOn({"Hej"})}, 3},
  };
  for (const Case& c : cases) EXPECT_EQ(StoryLength(c.pages), c.length) << c.what;
}

TEST(PlaceOfTest, CountsThroughTheFilesInOrderSkippingEmptyOnes) {
  struct Case {
    std::vector<int64_t> counts;
    int64_t n;
    size_t file;
    int64_t record;
  };
  const Case cases[] = {
      {{5}, 0, 0, 1},          {{5}, 4, 0, 5},          {{0, 3, 0, 2}, 0, 1, 1},
      {{0, 3, 0, 2}, 2, 1, 3}, {{0, 3, 0, 2}, 3, 3, 1}, {{0, 3, 0, 2}, 4, 3, 2},
      {{2, 2}, 2, 1, 1},
  };
  for (const Case& c : cases) {
    const RecordPlace place = PlaceOf(c.counts, c.n);
    EXPECT_EQ(place.file, c.file) << c.n;
    EXPECT_EQ(place.record, c.record) << c.n;
  }
}

class PrintOneStoryTest : public testing::ScratchFolder {
 protected:
  struct Printed {
    int status;
    std::string out;
    std::string err;
  };

  static std::string Drain(int fd) {
    std::string bytes;
    char buffer[4096];
    for (ssize_t got; (got = ::read(fd, buffer, sizeof buffer)) > 0;) bytes.append(buffer, got);
    ::close(fd);
    return bytes;
  }

  static Printed Print(std::string_view keys, const StoryChoice& choice = {},
                       int draws = kChoiceDraws, const Charset& charset = Charset()) {
    int out[2];
    int err[2];
    EXPECT_EQ(::pipe(out), 0);
    EXPECT_EQ(::pipe(err), 0);
    const int status = PrintOneStory(keys, choice, charset, out[1], err[1], draws);
    ::close(out[1]);
    ::close(err[1]);
    return {status, Drain(out[0]), Drain(err[0])};
  }

  // Picks `runs` times and counts each story printed, every one of them one of `stories`. A
  // fair pick prints each of n stories B times, B binomial with mean runs / n; Hoeffding's
  // bound and the union over the stories give the chance that any count is `slack` or more
  // off, which must be tiny so that a fair pick passes every time.
  static void ExpectEvenPicks(std::string_view keys, const StoryChoice& choice, int draws,
                              const std::set<std::string>& stories, int runs, double slack) {
    const double failure =
        2.0 * static_cast<double>(stories.size()) * std::exp(-2.0 * slack * slack / runs);
    ASSERT_LT(failure, 1e-9);
    std::map<std::string, int> seen;
    for (int run = 0; run < runs; ++run) {
      const Printed printed = Print(keys, choice, draws);
      ASSERT_EQ(printed.status, 0) << printed.err;
      ASSERT_EQ(printed.err, "");
      ASSERT_TRUE(stories.contains(printed.out)) << printed.out;
      ++seen[printed.out];
    }
    const double even = static_cast<double>(runs) / static_cast<double>(stories.size());
    for (const std::string& story : stories) {
      EXPECT_NEAR(seen[story], even, slack) << story;
    }
  }

  std::set<std::string> Files() const {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder())) {
      names.insert(entry.path().filename().string());
    }
    return names;
  }
};

TEST_F(PrintOneStoryTest, OneOfTheCategorysStories) {
  const StoryRecord first = PageOf({"Den f\x94rsta."});
  const StoryRecord second = PageOf({"Den andra,", "p\x86 tv\x86 rader."});
  WriteFile("RIM.DAT", std::string(first.bytes.begin(), first.bytes.end()) +
                           std::string(second.bytes.begin(), second.bytes.end()) + "halv post");
  std::set<std::string> seen;
  for (int i = 0; i < 64 && seen.size() < 2; ++i) {
    const Printed printed = Print("4");
    ASSERT_EQ(printed.status, 0) << printed.err;
    EXPECT_EQ(printed.err, "");
    seen.insert(printed.out);
  }
  EXPECT_EQ(seen, (std::set<std::string>{"Den första.\n", "Den andra,\npå två rader.\n"}));
}

TEST_F(PrintOneStoryTest, WithoutADigitAnyOfTheFourButNeverTheInformation) {
  WriteFile("FNISSARE.INF", std::string(PageOf({"info"}).bytes.data(), kRecordLength));
  const StoryRecord story = PageOf({"ett rim"});
  WriteFile("DÅLIGA.DAT", std::string(story.bytes.data(), kRecordLength));
  for (int i = 0; i < 8; ++i) {
    const Printed printed = Print("");
    ASSERT_EQ(printed.status, 0) << printed.err;
    EXPECT_EQ(printed.out, "ett rim\n");
  }
  const Printed info = Print("5");
  EXPECT_EQ(info.status, 0);
  EXPECT_EQ(info.out, "info\n");
}

// A story goes on in the records after a page that ends in the mark; it is printed whole, and
// a page that continues another is never printed alone.
TEST_F(PrintOneStoryTest, AStoryOverSeveralRecordsComesOutWhole) {
  WriteFile("RIM.DAT", BytesOf({GoingOn({"L\x86ng 1"}), GoingOn({"l\x86ng 2"}),
                                PageOf({"l\x86ng 3"}), PageOf({"kort"}), GoingOn({"sist 1"})}));
  // The file ends where the last story should go on: what there is of it is that story.
  const std::set<std::string> stories = {"Lång 1\n\nlång 2\n\nlång 3\n", "kort\n", "sist 1\n"};
  std::set<std::string> seen;
  for (int i = 0; i < 96 && seen.size() < stories.size(); ++i) {
    const Printed printed = Print("4");
    ASSERT_EQ(printed.status, 0) << printed.err;
    ASSERT_TRUE(stories.contains(printed.out)) << printed.out;
    seen.insert(printed.out);
  }
  EXPECT_EQ(seen, stories);
}

TEST_F(PrintOneStoryTest, SeveralDigitsChooseAmongTheirCategoriesOnly) {
  WriteFile("DET_DU.DAT", BytesOf({PageOf({"du"})}));
  WriteFile(
      "FR\xC3\x84"
      "CKISA.DAT",
      BytesOf({PageOf({"fr\x84"
                       "ck"})}));
  WriteFile("RIM.DAT", BytesOf({PageOf({"rim"})}));
  WriteFile("FNISSARE.INF", BytesOf({PageOf({"info"})}));
  // DÅLIGA.DAT is missing: of several, it only has no stories.
  struct Case {
    const char* keys;
    std::set<std::string> stories;
  };
  const Case cases[] = {
      {"134", {"du\n", "rim\n"}},
      {"41", {"du\n", "rim\n"}},
      {"25", {"fräck\n", "info\n"}},
      {"3", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    std::set<std::string> seen;
    for (int i = 0; i < 64 && seen.size() < c.stories.size(); ++i) {
      const Printed printed = Print(c.keys);
      if (c.stories.empty()) {
        EXPECT_EQ(printed.status, 1);
        EXPECT_EQ(printed.err, "fnissare: DÅLIGA.DAT finns inte i den här mappen\n");
        break;
      }
      ASSERT_EQ(printed.status, 0) << printed.err;
      seen.insert(printed.out);
    }
    EXPECT_EQ(seen, c.stories);
  }
}

TEST_F(PrintOneStoryTest, NothingToShowIsReportedAndNoFileIsMade) {
  WriteFile("DET_DU.DAT", "");  // empty
  WriteFile(
      "FR\xC3\x84"
      "CKISA.DAT",
      "kort");                                   // a piece of a record only
  std::filesystem::create_directory("RIM.DAT");  // not a file
  ASSERT_EQ(::mkfifo("FNISSARE.INF", 0600), 0);  // not a file, and nobody writes to it
  std::filesystem::create_symlink("D\xC3\x85LIGA.DAT", "D\xC3\x85LIGA.DAT");  // cannot open
  struct Case {
    const char* key;
    const char* message;
  };
  const Case cases[] = {
      {"1", "fnissare: DET_DU.DAT har inga historier\n"},
      {"2", "fnissare: FRÄCKISA.DAT har inga historier\n"},
      {"3", "fnissare: DÅLIGA.DAT: Too many levels of symbolic links\n"},
      {"4", "fnissare: RIM.DAT är ingen vanlig fil\n"},
      {"5", "fnissare: FNISSARE.INF är ingen vanlig fil\n"},
      // Of several, those that cannot be read are named and passed over.
      {"12", "fnissare: det finns inga historier av de sorterna i den här mappen\n"},
  };
  const std::set<std::string> before = Files();
  for (const Case& c : cases) {
    const Printed printed = Print(c.key);
    EXPECT_EQ(printed.status, 1) << c.key;
    EXPECT_EQ(printed.out, "") << c.key;
    EXPECT_EQ(printed.err, c.message) << c.key;
  }
  EXPECT_EQ(Files(), before);
}

TEST_F(PrintOneStoryTest, MissingFilesAreNotCreated) {
  const Printed one = Print("1");
  EXPECT_EQ(one.status, 1);
  EXPECT_EQ(one.err, "fnissare: DET_DU.DAT finns inte i den här mappen\n");
  // Of all four, missing ones hold no stories; with none anywhere there is nothing to show.
  const Printed any = Print("");
  EXPECT_EQ(any.status, 1);
  EXPECT_EQ(any.err, "fnissare: det finns inga historier i den här mappen\n");
  EXPECT_TRUE(Files().empty());
  WriteFile("DET_DU.DAT", std::string(PageOf({"ensam"}).bytes.data(), kRecordLength));
  EXPECT_EQ(Print("").out, "ensam\n");
  EXPECT_EQ(Files(), std::set<std::string>{"DET_DU.DAT"});
}

TEST_F(PrintOneStoryTest, AnOutputThatTakesNothingFailsTheRun) {
  WriteFile("RIM.DAT", std::string(PageOf({"ett rim"}).bytes.data(), kRecordLength));
  const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
  if (full < 0) GTEST_SKIP() << "no /dev/full";
  int err[2];
  ASSERT_EQ(::pipe(err), 0);
  EXPECT_EQ(PrintOneStory("4", {}, Charset(), full, err[1]), 1);
  ::close(full);
  ::close(err[1]);
  EXPECT_EQ(Drain(err[0]), "fnissare: kan inte skriva historien: No space left on device\n");
}

// With --length 20 among stories of 14 characters, 15 over two pages (24 were the note
// counted), 25 over two pages of 12, 30, and 5 with its runs of blanks.
class StorySizeTest : public PrintOneStoryTest {
 protected:
  void SetUp() override {
    PrintOneStoryTest::SetUp();
    WriteFile("RIM.DAT",
              BytesOf({PageOf({"Kort och gott."}), GoingOnNoted({"Sju tkn"}), PageOf({"och sju"}),
                       GoingOnNoted({"Tolv tecken!"}), PageOf({"och tretton."})}));
    WriteFile("DET_DU.DAT", BytesOf({PageOf({std::string(30, 'x')}), PageOf({"a   b", "", " c"})}));
  }
  static StoryChoice Choice(StoryChoice::Size size) {
    return {.size = size, .length = 20, .which = false};
  }
  const std::set<std::string> short_ones_ = {"Kort och gott.\n", "Sju tkn\n\noch sju\n",
                                             "a   b\n\n c\n"};
  const std::set<std::string> long_ones_ = {std::string(30, 'x') + "\n",
                                            "Tolv tecken!\n\noch tretton.\n"};
};

// Drawn (half of them qualify, so a draw all but never fails) and read through: only stories
// of the size asked for, each as likely. Picked by record, the story over two pages would come
// half the time.
TEST_F(StorySizeTest, ShortAndLongPickOnlyTheirKindEachAsLikely) {
  for (const int draws : {kChoiceDraws, 0}) {
    SCOPED_TRACE(draws);
    ExpectEvenPicks("14", Choice(StoryChoice::Size::kShort), draws, short_ones_, 1500, 150);
    ExpectEvenPicks("14", Choice(StoryChoice::Size::kLong), draws, long_ones_, 1000, 150);
  }
  // Without a size, every story is as likely as before.
  std::set<std::string> all = short_ones_;
  all.insert(long_ones_.begin(), long_ones_.end());
  ExpectEvenPicks("", {}, kChoiceDraws, all, 2000, 200);
}

TEST_F(StorySizeTest, AStoryOfExactlyTheLengthIsShort) {
  struct Case {
    int64_t length;
    std::set<std::string> short_ones;
  };
  const std::string a = "a   b\n\n c\n";
  const std::string k = "Kort och gott.\n";
  const std::string s = "Sju tkn\n\noch sju\n";
  const std::string t = "Tolv tecken!\n\noch tretton.\n";
  const Case cases[] = {
      {29, {a, k, s, t}}, {25, {a, k, s, t}}, {24, {a, k, s}}, {15, {a, k, s}},
      {14, {a, k}},       {13, {a}},          {5, {a}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    for (const auto size : {StoryChoice::Size::kShort, StoryChoice::Size::kLong}) {
      const StoryChoice choice{.size = size, .length = c.length, .which = false};
      for (const int draws : {kChoiceDraws, 0}) {
        std::set<std::string> seen;
        for (int run = 0; run < 200; ++run) seen.insert(Print("14", choice, draws).out);
        if (size == StoryChoice::Size::kShort) {
          EXPECT_EQ(seen, c.short_ones) << draws;
        } else {
          for (const std::string& story : c.short_ones) EXPECT_FALSE(seen.contains(story));
          EXPECT_EQ(seen.size(), 5 - c.short_ones.size()) << draws;
        }
      }
    }
  }
}

// Where fewer than one in a hundred qualify, the files are read through, and what is found
// there is as likely as anything else found.
TEST_F(PrintOneStoryTest, AStoryOfARareSizeIsFoundReadingTheFilesThrough) {
  // Holes read as blank pages, none of them a story, and three long stories among them.
  const StoryRecord filled = PageOf({std::string(200, 'x')});
  WriteFile("RIM.DAT", BytesOf({PageOf({std::string(170, 'a')})}));
  ASSERT_EQ(::truncate("RIM.DAT", off_t{15000} * kRecordLength), 0);
  {
    std::ofstream file("RIM.DAT", std::ios::binary | std::ios::app);
    file << BytesOf({GoingOnNoted({std::string(100, 'b')}), PageOf({std::string(61, 'c')})});
  }
  ASSERT_EQ(::truncate("RIM.DAT", off_t{30000} * kRecordLength), 0);
  std::ofstream("RIM.DAT", std::ios::binary | std::ios::app) << BytesOf({filled});
  const std::set<std::string> long_ones = {
      std::string(80, 'a') + "\n" + std::string(80, 'a') + "\n" + std::string(10, 'a') + "\n",
      std::string(80, 'b') + "\n" + std::string(20, 'b') + "\n\n" + std::string(61, 'c') + "\n",
      std::string(80, 'x') + "\n" + std::string(80, 'x') + "\n" + std::string(40, 'x') + "\n"};
  const StoryChoice choice{.size = StoryChoice::Size::kLong};
  // Most often the draws miss and the file is read through; with no draws it always is.
  for (const int draws : {kChoiceDraws, 0}) {
    const Printed printed = Print("4", choice, draws);
    ASSERT_EQ(printed.status, 0) << printed.err;
    ASSERT_TRUE(long_ones.contains(printed.out)) << printed.out;
  }
  // The last story goes on past the end of the file: what there is of it is the story.
  WriteFile("DET_DU.DAT", BytesOf({PageOf({"kort"}), GoingOnNoted({std::string(161, 'z')})}));
  EXPECT_EQ(Print("1", choice, 0).out,
            std::string(80, 'z') + "\n" + std::string(80, 'z') + "\n" + "z\n");
}

// A terabyte of holes reads as empty pages, none of them a story: a story far inside it is
// found without reading them, which would take hours, and without it there is none.
TEST_F(PrintOneStoryTest, StoriesInAHugeSparseFileAreFoundPassingOverItsHoles) {
  WriteFile("DET_DU.DAT", "");
  ASSERT_EQ(::truncate("DET_DU.DAT", off_t{1} << 40), 0);
  const Printed none = Print("1", {.size = StoryChoice::Size::kShort, .which = true});
  EXPECT_EQ(none.status, 1);
  EXPECT_EQ(none.out, "");
  EXPECT_EQ(none.err, "fnissare: DET_DU.DAT har inga historier\n");
  {
    std::fstream file("DET_DU.DAT", std::ios::binary | std::ios::in | std::ios::out);
    file.seekp(off_t{300000000} * kRecordLength);
    file << BytesOf({GoingOn({"Mitt i"}), PageOf({"terabyten."})});
  }
  for (const StoryChoice& choice :
       {StoryChoice{}, StoryChoice{.size = StoryChoice::Size::kShort, .which = true},
        StoryChoice{.size = StoryChoice::Size::kLong, .length = 5}}) {
    const Printed printed = Print("1", choice);
    EXPECT_EQ(printed.status, 0) << printed.err;
    EXPECT_EQ(printed.out,
              std::string(choice.which ? "(DET_DU.DAT)\n%\n" : "") + "Mitt i\n\nterabyten.\n");
  }
}

// A page of blanks, of byte 0 or of byte 255 shows nothing: it is no story, and never drawn.
// A story with something on a later page is one, and every story is as likely as before.
TEST_F(PrintOneStoryTest, AStoryWithoutACharacterIsNone) {
  StoryRecord zeros;
  StoryRecord ones;
  ones.bytes.fill('\xFF');
  StoryRecord mixed = PageOf({"  ", "\xFF\xFF"});
  mixed.bytes[400] = '\0';
  const std::string blank_pages = BytesOf({PageOf({}), zeros, ones, mixed});
  WriteFile("RIM.DAT", blank_pages);
  for (const int draws : {kChoiceDraws, 0}) {
    const Printed printed = Print("4", {}, draws);
    EXPECT_EQ(printed.status, 1) << draws;
    EXPECT_EQ(printed.out, "") << draws;
    EXPECT_EQ(printed.err, "fnissare: RIM.DAT har inga historier\n") << draws;
    EXPECT_EQ(Print("", {}, draws).err, "fnissare: det finns inga historier i den här mappen\n");
    EXPECT_EQ(Print("4", {.size = StoryChoice::Size::kShort}, draws).err,
              "fnissare: RIM.DAT har inga historier\n");
  }
  WriteFile("RIM.DAT", blank_pages + BytesOf({PageOf({"Ett."})}) + blank_pages +
                           BytesOf({GoingOn({}), PageOf({"  Tv\x86."})}) + blank_pages);
  const std::set<std::string> stories = {"Ett.\n", "\n  Två.\n"};
  for (const int draws : {kChoiceDraws, 0}) {
    SCOPED_TRACE(draws);
    ExpectEvenPicks("4", {}, draws, stories, 1000, 150);
    ExpectEvenPicks("4", {.size = StoryChoice::Size::kShort, .length = 4}, draws, stories, 1000,
                    150);
  }
}

TEST_F(StorySizeTest, NoStoryOfTheSizeIsReportedAndNothingPrinted) {
  WriteFile(
      "FR\xC3\x84"
      "CKISA.DAT",
      BytesOf({PageOf({"fr\x84"
                       "ck"})}));
  struct Case {
    const char* keys;
    StoryChoice choice;
    const char* message;
  };
  const Case cases[] = {
      {"4",
       {.size = StoryChoice::Size::kShort, .length = 13},
       "fnissare: RIM.DAT har ingen historia på högst 13 tecken\n"},
      {"4",
       {.size = StoryChoice::Size::kLong, .length = 26},
       "fnissare: RIM.DAT har ingen historia på mer än 26 tecken\n"},
      {"14",
       {.size = StoryChoice::Size::kLong, .length = 2147483647},
       "fnissare: det finns ingen historia på mer än 2147483647 tecken av de sorterna\n"},
      {"",
       {.size = StoryChoice::Size::kShort, .length = 4, .which = true},
       "fnissare: det finns ingen historia på högst 4 tecken\n"},
  };
  const std::set<std::string> before = Files();
  for (const Case& c : cases) {
    for (const int draws : {kChoiceDraws, 0}) {
      const Printed printed = Print(c.keys, c.choice, draws);
      EXPECT_EQ(printed.status, 1) << c.message;
      EXPECT_EQ(printed.out, "") << c.message;
      EXPECT_EQ(printed.err, c.message);
    }
  }
  EXPECT_EQ(Files(), before);
}

// The file a story came from, in the codeset of the locale, before the story and a "%" line.
TEST_F(PrintOneStoryTest, WhichNamesTheFileBeforeTheStory) {
  WriteFile("D\xC3\x85LIGA.DAT", BytesOf({PageOf({"d\x86lig"})}));
  WriteFile("RIM.DAT", BytesOf({GoingOnNoted({"rim"}), PageOf({"igen"})}));
  const StoryChoice which{.which = true};
  std::set<std::string> seen;
  for (int run = 0; run < 64 && seen.size() < 2; ++run) {
    const Printed printed = Print("34", which);
    ASSERT_EQ(printed.status, 0) << printed.err;
    seen.insert(printed.out);
  }
  EXPECT_EQ(seen,
            (std::set<std::string>{"(DÅLIGA.DAT)\n%\ndålig\n", "(RIM.DAT)\n%\nrim\n\nigen\n"}));
  EXPECT_EQ(Print("3", which, kChoiceDraws, Charset("ISO-8859-1")).out,
            "(D\xC5LIGA.DAT)\n%\nd\xE5lig\n");
  EXPECT_EQ(Print("4", {.size = StoryChoice::Size::kLong, .length = 6, .which = true}).out,
            "(RIM.DAT)\n%\nrim\n\nigen\n");
  EXPECT_EQ(Print("4").out, "rim\n\nigen\n");
}

}  // namespace
}  // namespace fnissare
