// The options of the built program: they print and end, or pick the folder, and none of them
// touches the terminal or a story file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "pty_harness.h"
#include "redirected_run.h"
#include "story_files.h"
#include "temp_dir.h"
#include "test_locale.h"
#include "text/cp437.h"

namespace fnissare::e2e {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kUsageLine =
    "Användning: fnissare [-C MAPP] [--story [SIFFROR] [-s | -l] [-n N] [--which]]\n";

ChildCommand Fnissare(const TempDir& dir, std::vector<std::string> args) {
  ChildCommand child;
  child.argv = {FNISSARE_EXE};
  child.argv.insert(child.argv.end(), args.begin(), args.end());
  child.working_dir = dir.path();
  child.env["LC_ALL"] = "C.UTF-8";
  return child;
}

RedirectedResult RunWith(const TempDir& dir, std::vector<std::string> args,
                         std::string input = {}) {
  RedirectedOptions options;
  options.child = Fnissare(dir, std::move(args));
  options.input = std::move(input);
  return RunRedirected(options);
}

struct OptionCase {
  const char* name;
  std::vector<std::string> args;
  int status;
  bool prints;           // something on standard output
  const char* err_head;  // what standard error begins with
};

void PrintTo(const OptionCase& c, std::ostream* out) { *out << c.name; }

const OptionCase kOptionCases[] = {
    {"Help", {"--help"}, 0, true, ""},
    {"Version", {"--version"}, 0, true, ""},
    {"HelpElsewhere", {"-C", "/nonexistent", "--help"}, 0, true, ""},
    {"Unknown", {"--bogus"}, 2, false, "fnissare: okänd flagga: --bogus\nAnvändning:"},
    {"BadStory", {"--story", "7"}, 2, false, "fnissare: --story väljer sort"},
    {"NoFolder", {"-C", "/nonexistent/x"}, 1, false, "fnissare: -C /nonexistent/x: "},
    {"NoStory", {"--story"}, 1, false, "fnissare: det finns inga historier"},
};

class OptionTest : public testing::TestWithParam<OptionCase> {};

// With its streams redirected, each option ends with its exit status, writes to the right
// stream, and makes no file.
TEST_P(OptionTest, EndsWithItsStatusAndLeavesTheFolderAlone) {
  const OptionCase& c = GetParam();
  TempDir dir;
  const RedirectedResult result = RunWith(dir, c.args);
  EXPECT_TRUE(result.status.ExitedWith(c.status)) << result.status;
  EXPECT_EQ(!result.output.empty(), c.prints) << result.output;
  EXPECT_TRUE(result.errors.starts_with(c.err_head)) << result.errors;
  EXPECT_EQ(result.errors.empty(), std::string_view(c.err_head).empty()) << result.errors;
  EXPECT_EQ(result.output.find('\x1b'), std::string::npos);
  EXPECT_TRUE(dir.FileNames().empty());
}

// On a terminal: the same ends, with not one escape sequence and the modes as they were.
TEST_P(OptionTest, NeverTouchesTheTerminal) {
  const OptionCase& c = GetParam();
  TempDir dir;
  PtyOptions options;
  options.child = Fnissare(dir, c.args);
  PtySession session(options);
  const ExitStatus status = session.WaitExit();
  EXPECT_TRUE(status.ExitedWith(c.status)) << status;
  EXPECT_EQ(session.raw_output().find('\x1b'), std::string::npos) << session.raw_output();
  EXPECT_EQ(DescribeModeDifferences(session.initial_modes(), session.CurrentModes()), "");
}

INSTANTIATE_TEST_SUITE_P(Options, OptionTest, testing::ValuesIn(kOptionCases),
                         [](const testing::TestParamInfo<OptionCase>& info) {
                           return std::string(info.param.name);
                         });

// What the user typed comes back in the message with nothing in it that could act on the
// terminal showing it: no escape sequence, no CSI byte, no bell.
TEST(OptionMessageTest, ControlBytesOfTheArgumentsAreShownAsCodes) {
  struct Case {
    const char* what;
    std::vector<std::string> args;
    int status;
    const char* shown;  // what the message holds of the argument
  };
  const Case cases[] = {
      {"folder",
       {"-C", "/nonexistent/\x1b]52;c;ZXZpbA==\x07"},
       1,
       "/nonexistent/<U+001B>]52;c;ZXZpbA==<U+0007>: "},
      {"folder joined", {"-C/x\x1b[2J"}, 1, "-C /x<U+001B>[2J: "},
      {"option", {"--\x1b[2Jbogus"}, 2, "okänd flagga: --<U+001B>[2Jbogus\n"},
      {"story digit",
       {"--story",
        "\x9b"
        "31m\x07"},
       2,
       "inte: <0x9B>31m<U+0007>\n"},
      {"story joined", {"--story=1\x1b"}, 2, "inte: 1<U+001B>\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const RedirectedResult result = RunWith(dir, c.args);
    EXPECT_TRUE(result.status.ExitedWith(c.status)) << result.status;
    EXPECT_NE(result.errors.find(c.shown), std::string::npos) << result.errors;
    EXPECT_EQ(result.errors.find_first_of("\x1b\x07\x9b"), std::string::npos) << result.errors;
  }

  // In an 8-bit codeset the C1 controls go too, and its letters stay letters.
  TempDir dir;
  const std::optional<std::string> locales = MakeSwedishLatin1Locale(dir);
  if (!locales) GTEST_SKIP() << "no ISO-8859-1 locale can be made here";
  RedirectedOptions options;
  options.child = Fnissare(dir, {"-C",
                                 "/nonexistent/\xe5\x9b"
                                 "2J\x1b"});
  options.child.env["LOCPATH"] = *locales;
  options.child.env["LC_ALL"] = kSwedishLatin1;
  const RedirectedResult result = RunRedirected(options);
  EXPECT_TRUE(result.status.ExitedWith(1)) << result.status;
  EXPECT_NE(result.errors.find("/nonexistent/\xe5<U+009B>2J<U+001B>: "), std::string::npos)
      << result.errors;
}

TEST(HelpTest, SaysWhatItDoesTheFilesTheInstalledStoriesAndTheOptions) {
  TempDir dir;
  const RedirectedResult help = RunWith(dir, {"--help"});
  ASSERT_TRUE(help.status.ExitedWith(0)) << help.status;
  EXPECT_TRUE(help.output.starts_with(kUsageLine)) << help.output;
  for (const char* text :
       {"roliga historier", "DET_DU.DAT", "FRÄCKISA.DAT", "DÅLIGA.DAT", "RIM.DAT", "FNISSARE.INF",
        "\n  " FNISSARE_DATA_DIR "\n", "-C MAPP", "--story [SIFFROR]", "-s, --short", "-l, --long",
        "-n, --length N", "--which", "-m, --find TEXT", "--list [SIFFROR]", "--help",
        "--version"}) {
    EXPECT_NE(help.output.find(text), std::string::npos) << text << " in\n" << help.output;
  }
  // Short enough to read in one terminal of 80 by 24.
  size_t rows = 0;
  for (size_t at = 0, end; (end = help.output.find('\n', at)) != std::string::npos; at = end + 1) {
    ++rows;
    std::u32string row;
    for (size_t i = at, length; i < end; i += length) {
      row += DecodeUtf8(std::string_view(help.output).substr(i, end - i), length).value_or(0);
    }
    EXPECT_LE(row.size(), 79u) << help.output.substr(at, end - at);
  }
  EXPECT_LE(rows, 23u);

  const RedirectedResult version = RunWith(dir, {"--version"});
  EXPECT_EQ(version.output, "fnissare " FNISSARE_VERSION
                            "\n"
                            "Copyright (c) 2026 the FNISSARE authors\n"
                            "Licens: MIT <https://opensource.org/licenses/MIT>\n"
                            "Det här är fri programvara: du får ändra den och sprida den vidare.\n"
                            "Den lämnas UTAN GARANTI, så långt lagen tillåter.\n");
}

// The columns of each row of a UTF-8 text, longest first.
size_t WidestRow(std::string_view text) {
  size_t widest = 0;
  for (size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1) {
    size_t columns = 0;
    for (size_t i = at, length; i < end; i += length, ++columns) {
      if (!DecodeUtf8(text.substr(i, end - i), length)) length = 1;
    }
    widest = std::max(widest, columns);
  }
  return widest;
}

size_t Rows(std::string_view text) { return std::count(text.begin(), text.end(), '\n'); }

// The program and its packer end their command lines alike: the help and the version on
// standard output, a wrong line with what is wrong and the short usage on standard error.
TEST(BothProgramsTest, HelpVersionAndAWrongLineEndAlike) {
  const std::string pack = std::string(FNISSARE_PACK_EXE);
  struct Case {
    std::vector<std::string> argv;
    int status;
    const char* out_head;  // empty when nothing goes to standard output
    const char* err_head;  // empty when nothing goes to standard error
  };
  const Case cases[] = {
      {{FNISSARE_EXE, "-h"}, 0, "Användning: fnissare [-C MAPP]", ""},
      {{pack, "--help"}, 0, "usage: fnissare-pack [-q]", ""},
      {{pack, "-h"}, 0, "usage: fnissare-pack [-q]", ""},
      {{FNISSARE_EXE, "--version"}, 0, "fnissare " FNISSARE_VERSION "\n", ""},
      {{pack, "--version"}, 0, "fnissare-pack " FNISSARE_VERSION "\n", ""},
      {{pack}, 2, "", "usage: fnissare-pack [-q]"},
      {{pack, "--bogus", "a", "b"}, 2, "", "fnissare-pack: unknown option --bogus\nusage:"},
      {{pack, "a.txt"}, 2, "", "fnissare-pack: takes two file names"},
      {{FNISSARE_EXE, "--bogus"}, 2, "", "fnissare: okänd flagga: --bogus\nAnvändning:"},
  };
  std::string versions[2];
  for (const Case& c : cases) {
    SCOPED_TRACE(c.argv.back());
    TempDir dir;
    RedirectedOptions options;
    options.child.argv = c.argv;
    options.child.working_dir = dir.path();
    options.child.env["LC_ALL"] = "C.UTF-8";
    const RedirectedResult result = RunRedirected(options);
    EXPECT_TRUE(result.status.ExitedWith(c.status)) << result.status;
    EXPECT_TRUE(result.output.starts_with(c.out_head)) << result.output;
    EXPECT_EQ(result.output.empty(), std::string_view(c.out_head).empty()) << result.output;
    EXPECT_TRUE(result.errors.starts_with(c.err_head)) << result.errors;
    EXPECT_EQ(result.errors.empty(), std::string_view(c.err_head).empty()) << result.errors;
    EXPECT_LE(WidestRow(result.output), 79u) << result.output;
    // The short usage: what is wrong, the synopsis, and where more is.
    EXPECT_LE(Rows(result.errors), 5u) << result.errors;
    EXPECT_LE(WidestRow(result.errors), 79u) << result.errors;
    if (c.status == 2) {
      EXPECT_TRUE(result.errors.ends_with(" --help\n")) << result.errors;
    }
    if (c.argv.back() == "--version") versions[c.argv[0] == pack] = result.output;
    EXPECT_TRUE(dir.FileNames().empty());
  }
  // One text, but for the name.
  EXPECT_EQ("fnissare-pack" + versions[0].substr(std::string_view("fnissare").size()), versions[1]);
}

TEST(FolderOptionTest, TheProgramRunsInTheFolderGiven) {
  TempDir started_in;
  TempDir play;
  fs::create_directory(play.PathOf("inner"));
  // "1" reads a category, creating its file as a run without options does; then input ends.
  const RedirectedResult result = RunWith(started_in, {"-C", play.path(), "-C", "inner"}, "1");
  EXPECT_TRUE(result.status.ExitedWith(0)) << result.status << result.errors;
  EXPECT_TRUE(started_in.FileNames().empty());
  EXPECT_TRUE(fs::exists(play.PathOf("inner/DET_DU.DAT")));
  EXPECT_NE(result.output.find("MENY f"), std::string::npos);
}

class StoryOptionTest : public testing::Test {
 protected:
  void WriteStories(const std::string& name, const std::vector<std::string>& stories) {
    std::string bytes;
    for (const std::string& story : stories) bytes += story;
    dir_.WriteFile(name, bytes);
  }
  TempDir dir_;
};

TEST_F(StoryOptionTest, PrintsOneStoryAsPlainText) {
  WriteStories("RIM.DAT", {StoredStory({Cp437("Rad ett på en rad,"), "", Cp437("rad sju   ")})});
  const RedirectedResult result = RunWith(dir_, {"--story", "4"});
  ASSERT_TRUE(result.status.ExitedWith(0)) << result.status << result.errors;
  EXPECT_EQ(result.output, "Rad ett på en rad,\n\n\n\n\n\nrad sju\n");
  EXPECT_EQ(result.errors, "");
  EXPECT_EQ(dir_.FileNames(), std::vector<std::string>{"RIM.DAT"});
}

TEST_F(StoryOptionTest, OnATerminalAStorysControlBytesShowAsGlyphs) {
  WriteStories("DET_DU.DAT", {StoredStory({"\x1b[31mR\x94"
                                           "d\x07\x0d!"})});
  PtyOptions options;
  options.child = Fnissare(dir_, {"--story", "1"});
  PtySession session(options);
  ASSERT_TRUE(session.WaitExit().ExitedWith(0));
  const std::string& raw = session.raw_output();
  EXPECT_EQ(raw.find_first_of("\x1b\x07"), std::string::npos) << raw;
  // The one carriage return is the terminal's own, before the line feed.
  EXPECT_EQ(raw.find('\r'), raw.find("\r\n")) << raw;
  EXPECT_EQ(session.RowText(1), "←[31mRöd•♪!");
  EXPECT_EQ(session.bells(), 0);
}

TEST_F(StoryOptionTest, InTheLocalesCodeset) {
  const std::optional<std::string> locales = MakeSwedishLatin1Locale(dir_);
  if (!locales) GTEST_SKIP() << "no ISO-8859-1 locale can be made here";
  WriteStories("DÅLIGA.DAT", {StoredStory({Cp437("Åh, så dåligt! ╔═╗")})});
  RedirectedOptions options;
  options.child = Fnissare(dir_, {"--story=3"});
  options.child.env["LOCPATH"] = *locales;
  options.child.env["LC_ALL"] = kSwedishLatin1;
  const RedirectedResult result = RunRedirected(options);
  ASSERT_TRUE(result.status.ExitedWith(0)) << result.status << result.errors;
  // The box drawings that ISO-8859-1 lacks come out as look-alikes.
  EXPECT_EQ(result.output, "\xC5h, s\xE5 d\xE5ligt! +=+\n");
}

// Printing into nothing is no success: standard output closed at start ends each printing
// option with status 1 and a line on standard error, while a run that plays goes on.
TEST_F(StoryOptionTest, PrintingOptionsFailWithStandardOutputClosed) {
  WriteStories("RIM.DAT", {StoredStory({"Rim"})});
  const std::vector<std::string> printing[] = {{"--version"}, {"--help"},        {"--story", "4"},
                                               {"--story"},   {"--find", "rim"}, {"--list"}};
  for (const std::vector<std::string>& args : printing) {
    SCOPED_TRACE(args.front());
    RedirectedOptions options;
    options.child = Fnissare(dir_, args);
    options.child.closed_streams = {1};
    const RedirectedResult result = RunRedirected(options);
    EXPECT_TRUE(result.status.ExitedWith(1)) << result.status;
    EXPECT_TRUE(result.errors.starts_with("fnissare: kan inte skriva: ")) << result.errors;
  }
  RedirectedOptions options;
  options.child = Fnissare(dir_, {"-C", "."});
  options.child.closed_streams = {1};
  options.input = "40";
  const RedirectedResult played = RunRedirected(options);
  EXPECT_TRUE(played.status.ExitedWith(0)) << played.status;
  EXPECT_EQ(played.errors, "");
}

// Without a digit the story comes from the files that can be read; those that cannot are
// named, and the run still succeeds. So --find and --list read the others.
TEST(StoryFromAnyCategoryTest, AnUnreadableFileIsNamedAndPassedOver) {
  struct Case {
    const char* what;
    std::function<void(const TempDir&)> spoil;  // makes FRÄCKISA.DAT unreadable
    bool refused_as_root;
  };
  const Case cases[] = {
      {"folder", [](const TempDir& d) { fs::create_directory(d.PathOf("FRÄCKISA.DAT")); }, true},
      {"link loop",
       [](const TempDir& d) { fs::create_symlink("FRÄCKISA.DAT", d.PathOf("FRÄCKISA.DAT")); },
       true},
      {"mode 000",
       [](const TempDir& d) {
         d.WriteFile("FRÄCKISA.DAT", StoredStory({"Fräck"}));
         fs::permissions(d.PathOf("FRÄCKISA.DAT"), fs::perms::none);
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    dir.WriteFile("RIM.DAT", StoredStory({"Rim"}));
    c.spoil(dir);
    for (int run = 0; run < 5; ++run) {
      const RedirectedResult result = RunWith(dir, {"--story"});
      ASSERT_TRUE(result.status.ExitedWith(0)) << result.status << result.errors;
      if (::geteuid() == 0 && !c.refused_as_root) continue;  // root reads it all the same
      EXPECT_EQ(result.output, "Rim\n");
      EXPECT_TRUE(result.errors.starts_with("fnissare: FRÄCKISA.DAT")) << result.errors;
    }
    const RedirectedResult found = RunWith(dir, {"--find", "rim"});
    const RedirectedResult listed = RunWith(dir, {"--list", "24"});
    ASSERT_TRUE(found.status.ExitedWith(0)) << found.status << found.errors;
    ASSERT_TRUE(listed.status.ExitedWith(0)) << listed.status << listed.errors;
    if (::geteuid() == 0 && !c.refused_as_root) continue;
    EXPECT_EQ(found.output, "Rim\n");
    EXPECT_TRUE(found.errors.starts_with("fnissare: FRÄCKISA.DAT")) << found.errors;
    EXPECT_TRUE(found.errors.ends_with("FRÄCKISA.DAT: 0\nDÅLIGA.DAT: 0\nRIM.DAT: 1\n"))
        << found.errors;
    EXPECT_EQ(listed.output,
              "2  FRÄCKISA.DAT  Fräcka historier         0    0 %\n"
              "4  RIM.DAT       Rim                      1  100 %\n"
              "   Summa                                  1  100 %\n");
    EXPECT_TRUE(listed.errors.starts_with("fnissare: FRÄCKISA.DAT")) << listed.errors;
  }
}

// Stories of `rows` rows each, "Rad 1 av N" and on, packed by the packer into `name` in `dir`.
void Pack(const TempDir& dir, const std::string& name, const std::vector<int>& rows) {
  std::string text;
  for (const int count : rows) {
    if (!text.empty()) text += "%\n";
    for (int r = 1; r <= count; ++r) {
      text += "Rad " + std::to_string(r) + " av " + std::to_string(count) + "\n";
    }
  }
  RedirectedOptions options;
  options.child.argv = {std::string(FNISSARE_PACK_EXE), "-q", "-", name};
  options.child.working_dir = dir.path();
  options.input = text;
  options.input_channel = Channel::kPipe;
  const RedirectedResult packed = RunRedirected(options);
  ASSERT_TRUE(packed.status.ExitedWith(0)) << packed.status << packed.errors;
}

// The rows a story of `count` rows prints, its pages run together; empty when `printed` is not
// its rows with one empty row between each two pages of `pages`.
std::string WholeStory(std::string printed, int count, size_t pages) {
  size_t breaks = 0;
  for (size_t at; (at = printed.find("\n\n")) != std::string::npos; ++breaks) {
    printed.erase(at, 1);
  }
  std::string rows;
  for (int r = 1; r <= count; ++r) {
    rows += "Rad " + std::to_string(r) + " av " + std::to_string(count) + "\n";
  }
  return breaks + 1 == pages && printed == rows ? rows : std::string();
}

TEST_F(StoryOptionTest, AStoryOverSeveralRecordsIsPrintedWholeNeverInPart) {
  Pack(dir_, "RIM.DAT", {1, 34});
  ASSERT_EQ(fs::file_size(dir_.PathOf("RIM.DAT")), 3 * kStoredStorySize) << "split in two";
  int long_ones = 0;
  for (int run = 0; run < 40; ++run) {
    const RedirectedResult result = RunWith(dir_, {"--story", "4"});
    ASSERT_TRUE(result.status.ExitedWith(0)) << result.status << result.errors;
    if (result.output == "Rad 1 av 1\n") continue;
    ASSERT_NE(WholeStory(result.output, 34, 2), "") << result.output;
    ++long_ones;
  }
  EXPECT_GT(long_ones, 0);
  EXPECT_LT(long_ones, 40);
}

// A story of three records is no likelier than one of one. Fair, the long one comes X times in
// 400 runs, X binomial with p = 1/2; Hoeffding's bound gives P(|X - 200| >= 80) <= 2 exp(-2 *
// 80^2 / 400) = 2 exp(-32), below 1e-13. Drawn by record, it would come about 300 times.
TEST_F(StoryOptionTest, EachStoryIsAsLikelyHoweverLong) {
  Pack(dir_, "RIM.DAT", {2, 50});
  ASSERT_EQ(fs::file_size(dir_.PathOf("RIM.DAT")), 4 * kStoredStorySize) << "one and three";
  int long_ones = 0;
  for (int run = 0; run < 400; ++run) {
    const RedirectedResult result = RunWith(dir_, {"--story=4"});
    ASSERT_TRUE(result.status.ExitedWith(0)) << result.status << result.errors;
    if (result.output == "Rad 1 av 2\nRad 2 av 2\n") continue;
    ASSERT_NE(WholeStory(result.output, 50, 3), "") << result.output;
    ++long_ones;
  }
  EXPECT_GE(long_ones, 120);
  EXPECT_LE(long_ones, 280);
}

TEST_F(StoryOptionTest, AHugeFileCostsNoMoreThanASmallOne) {
  // A terabyte of holes with one story inside: reading the holes, blank pages and no stories,
  // would take hours.
  const std::string path = dir_.PathOf("DET_DU.DAT");
  dir_.WriteFile("DET_DU.DAT", "");
  ASSERT_EQ(::truncate(path.c_str(), off_t{1} << 40), 0);
  {
    std::fstream file(path, std::ios::binary | std::ios::in | std::ios::out);
    file.seekp(off_t{600000000} * kStoredStorySize);
    file << StoredStory({"Den enda."});
  }
  const RedirectedResult result = RunWith(dir_, {"--story", "1"});
  EXPECT_TRUE(result.status.ExitedWith(0)) << result.status << result.errors;
  EXPECT_EQ(result.output, "Den enda.\n");
  EXPECT_EQ(fs::file_size(path), uintmax_t{1} << 40);
}

}  // namespace
}  // namespace fnissare::e2e
