// The manual pages as `make install` puts them in place: they render without a warning, the
// game's never breaks a word, they name the folders things are really installed in, and they and
// the README give the options --help gives and examples that work.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iomanip>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "redirected_run.h"
#include "story_files.h"
#include "temp_dir.h"

namespace fnissare::e2e {
namespace {

// An absolute path, because the fixture's access check and the command line must mean the same
// file whatever PATH says.
constexpr const char* kGroff = "/usr/bin/groff";
const std::string kPage = std::string(FNISSARE_BINARY_DIR) + "/doc/fnissare.6";
const std::string kPackPage = std::string(FNISSARE_BINARY_DIR) + "/doc/fnissare-pack.1";

// Formats `page` and returns what groff wrote along with its exit status. The extra `args` go in
// after the fixed options and before the page, which has to come last as the file operand. The
// UTF-8 locale goes with the UTF-8 output device.
RedirectedResult Groff(std::vector<std::string> args, const std::string& page = kPage) {
  RedirectedOptions options;
  options.child.argv = {kGroff, "-man", "-Tutf8", "-P-cbou"};  // plain characters, no overstrike
  options.child.argv.insert(options.child.argv.end(), args.begin(), args.end());
  options.child.argv.push_back(page);
  options.child.env["LC_ALL"] = "C.UTF-8";
  return RunRedirected(options);
}

class ManualPageTest : public testing::Test {
 protected:
  // Skipping in SetUp keeps the test bodies from running at all, so a machine without groff
  // reports skipped tests and not failed ones. The examples test further down is a plain TEST
  // because it needs no groff.
  void SetUp() override {
    if (::access(kGroff, X_OK) != 0) GTEST_SKIP() << "no " << kGroff;
  }
};

// A file that cannot be opened reads as an empty string and not as an error, so callers need a
// check of their own that something was found.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST_F(ManualPageTest, RendersWithoutAWarning) {
  for (const std::string& page : {kPage, kPackPage}) {
    // With -z groff formats the page but prints nothing, and -ww turns on all its warnings. These
    // arrive on the error stream, which must therefore be empty.
    const RedirectedResult result = Groff({"-ww", "-z"}, page);
    EXPECT_TRUE(result.status.ExitedWith(0)) << page << ": " << result.status;
    EXPECT_EQ(result.errors, "") << page;
    // A placeholder that was never filled in is ordinary text to groff and raises no warning, so
    // the page's source is searched for its mark separately.
    EXPECT_EQ(ReadFile(page).find('@'), std::string::npos) << page << ": a value left unconfigured";
  }
}

TEST_F(ManualPageTest, NoWordIsBrokenAtAnyWidth) {
  // English hyphenation rules break Swedish words wrongly ("histo-rier").
  for (int width = 40; width <= 120; width += 4) {
    // The LL register sets the line length, here in ens, which is one column each on a terminal.
    // The loop formats the page 21 times, at 40, 44 and so on up to 120, since a word may fall on
    // a row's end at one width only.
    const RedirectedResult result = Groff({"-rLL=" + std::to_string(width) + "n"});
    ASSERT_TRUE(result.status.ExitedWith(0)) << result.status << result.errors;
    size_t at = 0;
    // Walks the output row by row. Where hyphenation splits a word, the row ends in the Unicode
    // hyphen U+2010, so only the row's end is looked at.
    for (size_t end; (end = result.output.find('\n', at)) != std::string::npos; at = end + 1) {
      const std::string line = result.output.substr(at, end - at);
      EXPECT_FALSE(line.ends_with("\u2010")) << width << " columns: " << line;
    }
  }
}

TEST_F(ManualPageTest, NamesTheInstalledStoriesAndTheOptions) {
  // At 200 columns a searched phrase such as "80 columns and 24 rows" is much less likely to be
  // split over two rows, where the plain search would miss it.
  const RedirectedResult result = Groff({"-rLL=200n"});
  ASSERT_TRUE(result.status.ExitedWith(0)) << result.status << result.errors;
  for (const char* text : {FNISSARE_DATA_DIR, "FNISSARE " FNISSARE_VERSION, "--story", "--help",
                           "--version", "-C folder", "80 columns and 24 rows", "code page 437"}) {
    EXPECT_NE(result.output.find(text), std::string::npos) << text;
  }
}

TEST_F(ManualPageTest, PackerPageNamesEveryOptionOfItsHelp) {
  RedirectedOptions help;
  help.child.argv = {std::string(FNISSARE_PACK_EXE), "--help"};
  const RedirectedResult usage = RunRedirected(help);
  ASSERT_TRUE(usage.status.ExitedWith(0)) << usage.status << usage.errors;
  std::set<std::string> options;
  // An option must stand at the start or after a blank, bracket, bar or comma, so a hyphen inside
  // a word does not count. In "[-q|--quiet]" it finds "-q" and "--quiet"; group 1 leaves the
  // character before them out.
  const std::regex option(R"((?:^|[\s\[|,])(--?[a-z][a-z0-9-]*))");
  for (auto it = std::sregex_iterator(usage.output.begin(), usage.output.end(), option);
       it != std::sregex_iterator(); ++it) {
    options.insert((*it)[1].str());
  }
  // Without a lower bound, a help text the expression no longer fits would give an empty set, and
  // the loop below would pass without checking anything.
  ASSERT_GE(options.size(), 8u) << usage.output;

  const RedirectedResult page = Groff({"-rLL=200n"}, kPackPage);
  ASSERT_TRUE(page.status.ExitedWith(0)) << page.status << page.errors;
  for (const std::string& name : options) {
    EXPECT_TRUE(std::regex_search(page.output, std::regex("(^|[\\s,\\[])" + name + "\\b")))
        << name << " is in --help but not in the manual page";
  }
  for (const char* text :
       {"FNISSARE " FNISSARE_VERSION, "EXIT STATUS", "EXAMPLES", FNISSARE_DATA_DIR "/RIM.DAT",
        FNISSARE_GAMES_BINDIR "/fnissare", "packed n stories into m records", "no story packed"}) {
    EXPECT_NE(page.output.find(text), std::string::npos) << text;
  }
}

// The other way round: an option a reader finds in a page's OPTIONS is in the program's --help.
TEST_F(ManualPageTest, EveryOptionOfAPageIsInItsProgramsHelp) {
  struct Case {
    std::string page;
    std::string program;
  };
  const Case cases[] = {
      {kPage, std::string(FNISSARE_BINARY_DIR) + "/fnissare"},
      {kPackPage, std::string(FNISSARE_PACK_EXE)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.page);
    RedirectedOptions help;
    help.child.argv = {c.program, "--help"};
    help.child.env["LC_ALL"] = "C.UTF-8";
    const RedirectedResult usage = RunRedirected(help);
    ASSERT_TRUE(usage.status.ExitedWith(0)) << usage.status << usage.errors;

    const RedirectedResult page = Groff({"-rLL=200n"}, c.page);
    ASSERT_TRUE(page.status.ExitedWith(0)) << page.status << page.errors;
    // Section headings start in the first column and stand alone on their row, so the newlines on
    // both sides keep a mention of the word in running text from matching.
    const size_t start = page.output.find("\nOPTIONS\n");
    ASSERT_NE(start, std::string::npos);
    const std::regex next_section("\n[A-Z]");
    std::smatch end;
    // The 9 is the length of "\nOPTIONS\n". The section then runs to the next row that opens with
    // a capital in the first column, or to the end of the page when no heading follows.
    const std::string rest = page.output.substr(start + 9);
    const std::string section =
        std::regex_search(rest, end, next_section) ? end.prefix().str() : rest;
    // An item's tag opens its row, up to the gap before its text: "-q, --quiet", "--".
    const std::regex tag(R"((?:^|\n) {7}(-[^\n]*?)(?: {2,}|\n|$))");
    size_t tags = 0;
    for (auto it = std::sregex_iterator(section.begin(), section.end(), tag);
         it != std::sregex_iterator(); ++it) {
      std::string names = (*it)[1].str();
      // Splits a tag at ", " and cuts each piece at its first blank or "=", which drops the
      // argument. For "-q, --quiet" the first round has comma 2 and gives "-q"; the second starts
      // at 4, finds no comma and gives "--quiet"; `at` is then 13, past the end. "-C folder" gives
      // "-C".
      for (size_t at = 0; at < names.size();) {
        const size_t comma = std::min(names.find(", ", at), names.size());
        const std::string name =
            names.substr(at, names.find_first_of(" =", at) - at).substr(0, comma - at);
        at = comma + 2;
        if (!name.starts_with('-')) continue;
        ++tags;
        // The name must be followed by a delimiter or the end, so a longer option that merely
        // begins with it does not count.
        EXPECT_TRUE(std::regex_search(usage.output,
                                      std::regex("(^|[\\s\\[|,])" + name + "([\\s\\]|,=]|$)")))
            << name << " is in the manual page but not in --help";
      }
    }
    EXPECT_GE(tags, 9u) << section;
  }
}

// A reader tries the examples first: each one the README and the game's page give of the options
// that print stories works on the stories that come with the program.
TEST(DocumentedExamplesTest, PrintWithTheShippedStories) {
  std::vector<std::string> examples;
  const std::string readme = ReadFile(std::string(FNISSARE_SOURCE_DIR) + "/README.md");
  const std::regex in_readme("`fnissare ((?:--story|--find|-m|--list)[^`]*)`");
  for (auto it = std::sregex_iterator(readme.begin(), readme.end(), in_readme);
       it != std::sregex_iterator(); ++it) {
    examples.push_back((*it)[1].str());
  }
  // What the page's examples hold besides their letters.
  const std::pair<const char*, const char*> kEscapes[] = {{R"(\\-)", "-"},
                                                          {R"(\\\(dq)", "\""},
                                                          {R"(\\\(oa)", "å"},
                                                          {R"(\\\(:a)", "ä"},
                                                          {R"(\\\(:o)", "ö"}};
  // The page is read as roff source and not as formatted text, because there each example stands
  // on a macro line of its own, which the expression below can pick out.
  const std::string page = ReadFile(std::string(FNISSARE_SOURCE_DIR) + "/doc/fnissare.6.in");
  const std::regex in_page(
      R"((?:^|\n)\.BR? "?fnissare ((?:\\-\\-story|\\-\\-find|\\-m|\\-\\-list)[^"\n]*))");
  for (auto it = std::sregex_iterator(page.begin(), page.end(), in_page);
       it != std::sregex_iterator(); ++it) {
    std::string example = (*it)[1].str();
    // Turns roff spelling into what a reader would type: `\-\-find` becomes `--find`, and `\(dq`
    // becomes a double quote.
    for (const auto& [escape, character] : kEscapes) {
      example = std::regex_replace(example, std::regex(escape), character);
    }
    examples.push_back(example);
  }
  ASSERT_GE(examples.size(), 5u);

  const std::string shipped = FNISSARE_BINARY_DIR "/share";
  ASSERT_TRUE(std::filesystem::is_directory(shipped)) << shipped << ": the stories are not built";
  TempDir dir;
  for (const auto& file : std::filesystem::directory_iterator(shipped)) {
    std::filesystem::copy(file.path(), dir.PathOf(file.path().filename()));
  }
  for (const std::string& example : examples) {
    SCOPED_TRACE("fnissare " + example);
    RedirectedOptions options = ProgramRedirected(dir, "");
    std::istringstream words(example);
    // No shell is involved, so std::quoted does the splitting: a double-quoted phrase becomes one
    // argument without its quotes, and other words split at blanks.
    for (std::string word; words >> std::quoted(word);) options.child.argv.push_back(word);
    options.child.env["LC_ALL"] = "C.UTF-8";
    const RedirectedResult result = RunRedirected(options);
    EXPECT_TRUE(result.status.ExitedWith(0)) << result.status << ": " << result.errors;
    EXPECT_NE(result.output, "");
  }
}

}  // namespace
}  // namespace fnissare::e2e
