#include "flow/one_story.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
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
  record.bytes[kRecordLength - 2] = '\xFF';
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

  static Printed Print(std::string_view keys) {
    int out[2];
    int err[2];
    EXPECT_EQ(::pipe(out), 0);
    EXPECT_EQ(::pipe(err), 0);
    const int status = PrintOneStory(keys, {}, Charset(), out[1], err[1]);
    ::close(out[1]);
    ::close(err[1]);
    return {status, Drain(out[0]), Drain(err[0])};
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

}  // namespace
}  // namespace fnissare
