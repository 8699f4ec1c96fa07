#include "story_pack.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace fnissare {
namespace {

namespace fs = std::filesystem;

constexpr size_t kRecord = 1680;

std::string Rows(size_t count, std::string_view row) {
  std::string text;
  for (size_t i = 0; i < count; ++i) (text += row) += '\n';
  return text;
}

TEST(StoryPackTest, WellFormedTextComesBackUnchanged) {
  const std::string cases[] = {
      "",
      "Ett enda skämt.\n",
      "Första.\n%\nAndra,\nmed två rader.\n%\nTredje.\n",
      "\n\nTvå tomma rader före.\n",
      "Mitt\n\ni berättelsen en tom rad.\n",
      Rows(21, std::string(80, 'x')),
      "ÅÄÖ åäö é ü ß £ ½ ° ± · ÿ\n╔══╗\n║  ║\n╚══╝\n░▒▓█ ☺☻♥♦♣♠ ◘ ¶§ ▬↨↑↓→←\n",
      "  indrag och \"citat\", komma; kolon: 50 % inne i raden.\n%%\n",
  };
  for (const std::string& text : cases) {
    SCOPED_TRACE(text);
    PackResult packed = PackStories(text, "t.txt");
    ASSERT_EQ(packed.error, "");
    EXPECT_EQ(packed.records.size(), packed.packed * kRecord);
    EXPECT_EQ(UnpackStories(packed.records), text);
  }
}

TEST(StoryPackTest, LooseTextIsTidiedAsThePageWouldShowIt) {
  struct Case {
    std::string text;
    std::string unpacked;
  };
  const Case cases[] = {
      {"%\nEtt.\n%\nTvå.\n%\n", "Ett.\n%\nTvå.\n"},        // leading and trailing "%"
      {"Ett.\r\n%\r\nTvå.\r\n", "Ett.\n%\nTvå.\n"},        // CRLF
      {"Ett.\n%\n%\n\n  \n%\nTvå.\n", "Ett.\n%\nTvå.\n"},  // empty and blank stories
      {"Ett.   \nTvå. \n\n\n", "Ett.\nTvå.\n"},            // trailing blanks and rows
      {"Utan radslut", "Utan radslut\n"},                  // no final newline
      {"\xEF\xBB\xBFMed BOM.\n", "Med BOM.\n"},            // byte order mark
      {"\tA\nabc\tB\n1234567\tC\n12345678\tD\n",
       "        A\nabc     B\n1234567 C\n12345678        D\n"},  // tab stops every 8
      {"å\tB\n", "å       B\n"},                                 // tabs count characters
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    PackResult packed = PackStories(c.text, "t.txt");
    ASSERT_EQ(packed.error, "");
    EXPECT_EQ(UnpackStories(packed.records), c.unpacked);
  }
}

TEST(StoryPackTest, EachRowFillsItsOwnEightyBytesOfTheRecord) {
  std::string text = "Ab\n\nåÄ\n";
  for (int r = 3; r < 20; ++r) text += "\n";
  text += "sist\n";  // row 21, the last of the page
  PackResult packed = PackStories(text + "%\nNästa.\n", "t.txt");
  ASSERT_EQ(packed.error, "");
  ASSERT_EQ(packed.records.size(), 2 * kRecord);

  std::string expected(2 * kRecord, ' ');
  expected.replace(0, 2, "Ab");
  expected.replace(2 * 80, 2, "\x86\x8E");
  expected.replace(20 * 80, 4, "sist");
  expected.replace(kRecord, 6, "N\x84sta.");
  EXPECT_EQ(packed.records, expected);
}

struct BadText {
  const char* what;
  std::string text;
  std::string error;
};

const BadText kBadTexts[] = {
    {"row too long", "Ett.\n%\nA\nB\n" + std::string(81, 'x') + "\n",
     "bad.txt:5: story 2, row 3: the row is 81 characters long; a page row holds 80"},
    {"tab pushes row past 80", std::string(75, 'x') + "\ty\n",
     "bad.txt:1: story 1, row 1: the row is 81 characters long; a page row holds 80"},
    {"story too long", "%\n%\n" + Rows(22, "rad"),
     "bad.txt:24: story 1, row 22: the story has 22 rows; a page holds 21"},
    {"no code page 437 byte", "Ett.\n%\nx – y\n",
     "bad.txt:3: story 2, row 1, column 3: U+2013 (–) has no code page 437 byte"},
    {"character beyond the basic plane", "ok\n\U0001F600\n",
     "bad.txt:2: story 1, row 2, column 1: U+1F600 (\U0001F600) has no code page 437 byte"},
    {"control character", "ab\acd\n",
     "bad.txt:1: story 1, row 1, column 3: U+0007 is a control character"},
    {"lone carriage return", "ab\rcd\n",
     "bad.txt:1: story 1, row 1, column 3: U+000D is a control character"},
    {"glyph of a byte the page acts on", "not \u266A\n",
     "bad.txt:1: story 1, row 1, column 5: U+266A (\u266A) is code page 437 byte 13, which the "
     "page acts on instead of showing"},
    {"not UTF-8", "Ett.\n%\nr\xE4ksm\xF6rg\xE5s\n",
     "bad.txt:3: story 2, row 1: the text is not UTF-8 (byte 2 of the line); name its encoding "
     "with --from-encoding"},
};

TEST(StoryPackTest, StrictRefusesTextThatDoesNotFitWithItsPlace) {
  for (const BadText& bad : kBadTexts) {
    SCOPED_TRACE(bad.what);
    PackResult packed = PackStories(bad.text, "bad.txt", {.strict = true});
    EXPECT_EQ(packed.error, bad.error);
    EXPECT_EQ(packed.records, "");
  }
}

TEST(StoryPackTest, SkippingLeavesOutOnlyTheStoriesThatDoNotFit) {
  const std::string text = "Ett.\n%\n" + std::string(81, 'x') + "\n%\nTvå.\n%\n" + Rows(22, "r") +
                           "%\nen – för mycket\n%\nTre.\n";
  PackResult packed = PackStories(text, "t.txt", {.skip_unfit = true});
  EXPECT_EQ(packed.error, "");
  EXPECT_EQ(packed.packed, 3u);
  EXPECT_EQ(packed.left_out, 3u);
  EXPECT_EQ(UnpackStories(packed.records), "Ett.\n%\nTvå.\n%\nTre.\n");

  // Text that is not UTF-8 is the wrong file, not a story that does not fit.
  packed = PackStories("Ett.\n%\n\xFF\n", "t.txt", {.skip_unfit = true});
  EXPECT_NE(packed.error, "");
  EXPECT_EQ(packed.records, "");
}

TEST(StoryPackTest, UnpackShowsWhatThePageShows) {
  std::string records(kRecord, ' ');
  records.replace(0, 3, "a\0\0", 3);         // 0 looks blank and trims like one
  records.replace(80, 3, "\x0D\x01\xEE");    // bytes shown as their glyphs
  records.replace(5 * 80 + 79, 1, "z");      // a row that ends in column 80
  records += std::string(kRecord - 1, 'q');  // a partial record is not a story
  EXPECT_EQ(UnpackStories(records), "a\n\u266A\u263A\u03B5\n\n\n\n" + std::string(79, ' ') + "z\n");
  EXPECT_EQ(UnpackStories(std::string(kRecord, ' ') + std::string(kRecord, 'x')),
            "%\n" + Rows(21, std::string(80, 'x')));
}

class StoryPackFileTest : public testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "story_pack_XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { fs::remove_all(dir_); }

  void Write(const fs::path& path, std::string_view contents) {
    std::ofstream(path, std::ios::binary) << contents;
  }
  std::string Read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  std::vector<std::string> Names() {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_)) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }
  int Run(std::vector<std::string_view> args) {
    out_.str("");
    err_.str("");
    return RunPackCommand(args, out_, err_);
  }

  fs::path dir_;
  std::ostringstream out_;
  std::ostringstream err_;
};

TEST_F(StoryPackFileTest, ARefusedTextWritesNothing) {
  const fs::path in = dir_ / "in.txt";
  const fs::path fresh = dir_ / "NY.DAT";
  const fs::path old = dir_ / "RIM.DAT";
  Write(old, "old bytes");
  for (const BadText& bad : kBadTexts) {
    SCOPED_TRACE(bad.what);
    Write(in, bad.text);
    EXPECT_EQ(PackFile(in, fresh, {.strict = true}), in.string() + bad.error.substr(7));
    EXPECT_EQ(PackFile(in, old, {.strict = true}), in.string() + bad.error.substr(7));
    EXPECT_EQ(Read(old), "old bytes");
    EXPECT_EQ(Names(), (std::vector<std::string>{"RIM.DAT", "in.txt"}));
  }
}

TEST_F(StoryPackFileTest, PackingReplacesTheWholeFile) {
  const fs::path in = dir_ / "in.txt";
  const fs::path out = dir_ / "FR\u00C4CKISA.DAT";
  Write(in, "Ett.\n%\nTvå.\n");
  Write(out, std::string(3 * kRecord + 7, 'o'));
  PackResult summary;
  EXPECT_EQ(PackFile(in, out, {}, &summary), "");
  EXPECT_EQ(summary.packed, 2u);
  EXPECT_EQ(Read(out), PackStories("Ett.\n%\nTvå.\n", "").records);
  EXPECT_EQ(Names(), (std::vector<std::string>{"FR\u00C4CKISA.DAT", "in.txt"}));

  EXPECT_EQ(UnpackFile(out, dir_ / "back.txt"), "");
  EXPECT_EQ(Read(dir_ / "back.txt"), "Ett.\n%\nTvå.\n");
}

TEST_F(StoryPackFileTest, FilesThatCannotBeReadOrWrittenAreNamed) {
  Write(dir_ / "in.txt", "Ett.\n");
  const fs::path missing = dir_ / "saknas.txt";
  EXPECT_EQ(PackFile(missing, dir_ / "X.DAT", {}),
            missing.string() + ": cannot open: No such file or directory");
  const fs::path nowhere = dir_ / "ingen" / "X.DAT";
  EXPECT_EQ(PackFile(dir_ / "in.txt", nowhere, {}),
            nowhere.string() + ": cannot write: No such file or directory");
  fs::create_directory(dir_ / "RIM.DAT");
  EXPECT_NE(PackFile(dir_ / "in.txt", dir_ / "RIM.DAT", {}), "");
  EXPECT_EQ(Names(), (std::vector<std::string>{"RIM.DAT", "in.txt"}));
}

TEST_F(StoryPackFileTest, CommandLine) {
  const std::string in = (dir_ / "in.txt").string();
  const std::string out = (dir_ / "UT.DAT").string();
  Write(in, "Ett.\n%\n" + std::string(81, 'x') + "\n%\nx – y\n%\nTvå.\n");

  EXPECT_EQ(Run({"--strict", in, out}), 1);
  EXPECT_EQ(err_.str(), "fnissare-pack: " + in +
                            ":3: story 2, row 1: the row is 81 characters long; a page row "
                            "holds 80\n");
  EXPECT_FALSE(fs::exists(out));

  EXPECT_EQ(Run({"--skip-unfit", in, out}), 0);
  EXPECT_EQ(err_.str(),
            in +
                ":3: story 2: left out: row 1: the row is 81 characters long; a page row holds "
                "80\n" +
                in +
                ":5: story 3: left out: row 1, column 3: U+2013 (–) has no code page 437 "
                "byte\n"
                "fnissare-pack: " +
                in +
                ": packed 2 stories into 2 records; 0 wrapped, 0 split, 0 transliterated, 0 "
                "cleaned, 2 left out\n");
  EXPECT_EQ(fs::file_size(out), 2 * kRecord);

  std::ofstream(out, std::ios::app) << "partial";
  EXPECT_EQ(Run({"--unpack", out, "-"}), 0);
  EXPECT_EQ(out_.str(), "Ett.\n%\nTvå.\n");
  EXPECT_EQ(err_.str(),
            "fnissare-pack: " + out + ": ignored the last 7 bytes, less than a whole record\n");

  for (const std::vector<std::string_view>& wrong : std::vector<std::vector<std::string_view>>{
           {},
           {in},
           {in, out, out},
           {"--unpack", "--skip-unfit", out, in},
           {"--unpack", "--strict", out, in},
           {"--unpack", "--from-encoding", "latin1", out, in},
           {"--strict", "--skip-unfit", in, out},
           {"--from-encoding=", in, out},
           {"--fel", in, out}}) {
    EXPECT_EQ(Run(wrong), 1);
    EXPECT_NE(err_.str().find("usage: fnissare-pack"), std::string::npos);
  }
  EXPECT_EQ(Run({"--help"}), 0);
  EXPECT_NE(out_.str().find("usage: fnissare-pack"), std::string::npos);
}

}  // namespace
}  // namespace fnissare
