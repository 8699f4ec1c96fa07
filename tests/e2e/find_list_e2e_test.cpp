// --find and --list against the built program, and every command line the story options refuse.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "redirected_run.h"
#include "story_files.h"
#include "temp_dir.h"
#include "test_locale.h"
#include "text/cp437.h"

namespace fnissare::e2e {
namespace {

namespace fs = std::filesystem;

// Runs the built program as a child process in temporary folders of story files and checks exit
// status, standard output and standard error. A test writes its records with StoredStory, or has
// the built packer make them from UTF-8 text through Pack, then starts the program, mostly through
// RunIn. The files hold code page 437 bytes while arguments and output use the locale's codeset,
// so letters beyond ASCII pass through Cp437 before they are stored directly. Status 0 stands for
// a listing or a match, 1 for no match or output that cannot be written, and 2 for a refused
// command line.
const std::string kPacker = std::string(FNISSARE_PACK_EXE);

// Runs the program with `dir` as its working folder, so story files are named without a path.
// `args` follow the program's own name in argv, and `env` holds what a test wants set for the
// child.
RedirectedResult RunIn(const TempDir& dir, std::vector<std::string> args,
                       std::map<std::string, std::optional<std::string>> env = {}) {
  RedirectedOptions options;
  options.child.argv = {FNISSARE_EXE};
  options.child.argv.insert(options.child.argv.end(), args.begin(), args.end());
  options.child.working_dir = dir.path();
  options.child.env = std::move(env);
  // try_emplace leaves an LC_ALL from the caller alone, which the locale tests need. Other runs
  // get UTF-8, the encoding of the Swedish texts they are compared with.
  options.child.env.try_emplace("LC_ALL", "C.UTF-8");
  return RunRedirected(options);
}

// Packs a UTF-8 collection into `name` in `dir` with the built packer.
void Pack(const TempDir& dir, const std::string& name, const std::string& text) {
  // The collection goes in on standard input, which the "-" names, and the packer writes `name` in
  // the working folder. ASSERT_TRUE returns from the function it stands in, so Pack has to return
  // void.
  RedirectedOptions options;
  options.child.argv = {kPacker, "-q", "-", name};
  options.child.working_dir = dir.path();
  options.input = text;
  options.input_channel = Channel::kPipe;
  const RedirectedResult packed = RunRedirected(options);
  ASSERT_TRUE(packed.status.ExitedWith(0)) << packed.status << packed.errors;
}

// Record n (from 1) of a story file's bytes.
std::string RecordOf(const std::string& bytes, size_t n) {
  // Counting starts at 1, so n = 3 takes the bytes from 2 * kStoredStorySize on. An n further than
  // one past the last whole record makes substr throw.
  return bytes.substr((n - 1) * kStoredStorySize, kStoredStorySize);
}

// Every file of a folder with its bytes, to see that a run changed none.
std::map<std::string, std::optional<std::string>> Contents(const TempDir& dir) {
  // Comparing two such maps shows a file added, removed or altered, since both names and bytes
  // take part.
  std::map<std::string, std::optional<std::string>> contents;
  for (const std::string& name : dir.FileNames()) contents[name] = dir.ReadFile(name);
  return contents;
}

// A count as --list shows it, right-aligned in eight columns.
std::string Format8(int count) {
  // The subtraction is unsigned, so the count may have at most eight digits. A count of 2 becomes
  // seven blanks and "2".
  const std::string digits = std::to_string(count);
  return std::string(8 - digits.size(), ' ') + digits;
}

// Every refusal ends with this text, and it is compared whole. A change to the program's usage
// lines has to be made here too.
constexpr std::string_view kUsage =
    "Användning: fnissare [-C MAPP] [--story [SIFFROR] [-s | -l] [-n N] [--which]]\n"
    "       fnissare [-C MAPP] --find [-E] TEXT [SIFFROR] | --list [SIFFROR]\n"
    "Mer om flaggorna: fnissare --help\n";

// One refused command line and the complaint expected for it. Adding a row to the table is enough
// to add a test.
struct RefusedCase {
  // Becomes the end of the test's name, so it must be unique in the table and hold letters and
  // digits, as GoogleTest asks.
  const char* name;
  std::vector<std::string> args;
  const char* line;  // the first line on standard error, without "fnissare: "
};

// GoogleTest finds this by its name and the argument's type when it prints a parameter. Without it
// a failure would show the struct as raw bytes.
void PrintTo(const RefusedCase& c, std::ostream* out) { *out << c.name; }

// The complaint quotes an option in the form it was typed, and for a repeated one the form of the
// second: "--find a -m b" names -m. Two lengths together are named short first even when typed as
// "-l -s". 2147483648 is one more than the largest number taken. In "16" the 6 is outside 1 to 5,
// while "22" repeats a digit that would do alone.
const RefusedCase kRefusedCases[] = {
    {"FindWithoutText", {"--find"}, "--find behöver en text att söka efter"},
    {"FindEmptyText", {"--find", ""}, "--find behöver en text att söka efter"},
    {"FindBlankText", {"-m", " \t "}, "-m behöver en text att söka efter"},
    {"FindJoinedEmpty", {"--find="}, "--find behöver en text att söka efter"},
    {"ShortWithLong", {"--story", "--short", "--long"}, "--short och --long går inte ihop"},
    {"ShortFormsTogether", {"--story", "-l", "-s"}, "-s och -l går inte ihop"},
    {"LengthWithoutNumber", {"--story", "--length"}, "--length behöver ett tal"},
    {"LengthZero", {"--story", "-n", "0"}, "-n tar ett heltal från 1 till 2147483647, inte: 0"},
    {"LengthNegative",
     {"--story", "--length", "-3"},
     "--length tar ett heltal från 1 till 2147483647, inte: -3"},
    {"LengthTooLarge",
     {"--story", "--length=2147483648"},
     "--length tar ett heltal från 1 till 2147483647, inte: 2147483648"},
    {"LengthTrailingLetters",
     {"--story", "-n12ab"},
     "-n tar ett heltal från 1 till 2147483647, inte: 12ab"},
    {"WhichWithoutStory", {"--which"}, "--which gäller bara med --story"},
    {"ShortWithoutStory", {"-s", "--list"}, "-s gäller bara med --story"},
    {"LongWithoutStory", {"--find", "katt", "--long"}, "--long gäller bara med --story"},
    {"LengthWithoutStory", {"--length", "50"}, "--length gäller bara med --story"},
    {"FindDigitOutside",
     {"--find", "katt", "16"},
     "--find väljer sorter med siffror från 1 till 5, var och en en gång, inte: 16"},
    {"ListDigitOutside",
     {"--list", "0"},
     "--list väljer sorter med siffror från 1 till 5, var och en en gång, inte: 0"},
    {"ListDigitTwice",
     {"--list=22"},
     "--list väljer sorter med siffror från 1 till 5, var och en en gång, inte: 22"},
    {"StoryDigitOutside",
     {"--story", "9", "-s"},
     "--story väljer sorter med siffror från 1 till 5, var och en en gång, inte: 9"},
    {"FindTwice", {"--find", "a", "-m", "b"}, "samma flagga två gånger: -m"},
    {"ListTwice", {"--list", "1", "--list"}, "samma flagga två gånger: --list"},
    {"StoryTwice", {"--story", "--story=1"}, "samma flagga två gånger: --story"},
    {"ShortTwice", {"--story", "-s", "--short"}, "samma flagga två gånger: --short"},
    {"WhichTwice", {"--story", "--which", "--which"}, "samma flagga två gånger: --which"},
    {"LengthTwice", {"--story", "-n", "3", "-n4"}, "samma flagga två gånger: -n"},
    {"FindAndList", {"--find", "katt", "--list"}, "--find och --list går inte ihop"},
    {"StoryAndFind", {"--story", "-m", "katt"}, "--story och -m går inte ihop"},
    {"PatternWithoutFind", {"-E", "katt"}, "-E gäller bara med --find"},
    {"PatternWithList", {"--list", "--regex"}, "--regex gäller bara med --find"},
    {"PatternWithoutText", {"--find", "-E"}, "--find behöver en text att söka efter"},
    {"PatternTwice", {"--find", "-E", "k.tt", "--regex"}, "samma flagga två gånger: --regex"},
    {"WidthWithoutCommand",
     {"--width", "40"},
     "--width gäller bara med --story, --find eller --list"},
    {"WidthWithoutNumber", {"--list", "--width"}, "--width behöver ett tal"},
    {"WidthZero",
     {"--story", "--width=0"},
     "--width tar ett heltal från 1 till 2147483647, inte: 0"},
    {"WidthNotANumber",
     {"--find", "katt", "--width", "smal"},
     "--width tar ett heltal från 1 till 2147483647, inte: smal"},
    {"WidthTwice", {"--list", "--width", "30", "--width=40"}, "samma flagga två gånger: --width"},
    // What would act on a terminal is shown as a code.
    {"ControlInDigits",
     {"--find", "katt", "1\x1b[2J"},
     "--find väljer sorter med siffror från 1 till 5, var och en en gång, inte: "
     "1<U+001B>[2J"},
    {"ControlInLength",
     {"--story",
      "--length=\x9b"
      "5"},
     "--length tar ett heltal från 1 till 2147483647, inte: <0x9B>5"},
    {"ControlInOption", {"--list\x07"}, "okänd flagga: --list<U+0007>"},
};

// Adds nothing to the parameter. The folder is made in the test itself, so no case sees the files
// of another.
class RefusedTest : public testing::TestWithParam<RefusedCase> {};

// Status 2, the line and the usage on standard error, nothing on standard output, and the
// folder as it was, its stories and the files it lacks alike.
TEST_P(RefusedTest, SaysWhatIsWrongAndTouchesNothing) {
  const RefusedCase& c = GetParam();
  TempDir dir;
  // The story holds the "katt" that several refused lines search for. Had the program searched
  // before refusing, the match would show on standard output.
  dir.WriteFile("RIM.DAT", StoredStory({"En katt"}));
  // Taken after the story is written and before the run, so the only differences it can show are
  // the program's.
  const auto before = Contents(dir);
  const RedirectedResult result = RunIn(dir, c.args);
  EXPECT_TRUE(result.status.ExitedWith(2)) << result.status;
  EXPECT_EQ(result.output, "");
  // Compared as a whole, so a second complaint or a missing usage text fails as well.
  EXPECT_EQ(result.errors, "fnissare: " + std::string(c.line) + "\n" + std::string(kUsage));
  EXPECT_EQ(Contents(dir), before);
}

// The generator replaces GoogleTest's running numbers with the row's name, giving for example
// Lines/RefusedTest.SaysWhatIsWrongAndTouchesNothing/FindWithoutText.
INSTANTIATE_TEST_SUITE_P(Lines, RefusedTest, testing::ValuesIn(kRefusedCases),
                         [](const testing::TestParamInfo<RefusedCase>& info) {
                           return std::string(info.param.name);
                         });

// Each case puts one story in a fresh folder and searches category 1 alone, so standard error
// holds a single count line, 1 or 0, and on a miss the line that says so.
TEST(FindTest, MatchesWhateverTheCaseAndTheBlanks) {
  struct Case {
    const char* what;
    std::vector<std::string> story;  // lines of 240 columns
    std::string text;
    bool found;
    // The rows that search for plain text leave this out and get false.
    bool pattern = false;  // -E: the text is an extended regular expression
  };
  // In plain text a run of blanks, tabs or line breaks matches any other such run, also where the
  // story changes line, but not no blank at all. The same "sv.*tt" misses as plain text and
  // matches with -E. For patterns ^ and $ stand for the ends of the whole story, so "^katt" misses
  // a word that starts its second line. The euro sign has no code in the code page, and the search
  // then ends as a plain miss, not as a refusal.
  const Case cases[] = {
      {"one word", {"Min katt sover."}, "katt", true},
      {"capitals", {"Min katt sover."}, "KATT", true},
      {"ring a", {"ÅSNAN ÅT"}, "åsnan åt", true},
      {"diaeresis", {"en älg på ön"}, "EN ÄLG PÅ ÖN", true},
      {"acute", {"Café"}, "CAFÉ", true},
      {"another letter", {"åsna"}, "asna", false},
      {"broken line", {"en svart", "katt"}, "svart katt", true},
      {"line break in the text", {"en svart    katt"}, "svart\n\tkatt", true},
      {"blanks at the text's ends", {"svart katt"}, "  svart ", true},
      {"no blank in the story", {"svartkatt"}, "svart katt", false},
      {"a blank missing in the text", {"svart katt"}, "svartkatt", false},
      {"a pattern", {"svart katt"}, "sv.*tt", false},
      {"a character the code page lacks", {"katt"}, "katt€", false},
      // With -E, over the story's text, its rows joined.
      {"alternatives", {"Min hund sover."}, "katt|hund", true, true},
      {"capitals in a pattern", {"Min katt sover."}, "MIN K[AÄ]TT", true, true},
      {"letters beyond ASCII", {"ÅSNAN ÅT ÄPPLEN PÅ ÖN"}, "^åsnan åt äpplen på ön$", true, true},
      {"one character each", {"en älg"}, "^en .lg$", true, true},
      {"a word of them", {"en älg på ön"}, "\\<ön$", true, true},
      {"anchored at the story's ends", {"  Min katt", "sover."}, "^min katt sover\\.$", true, true},
      {"no line in the middle", {"en svart", "katt"}, "^katt", false, true},
      {"a plain text as a pattern", {"svart katt"}, "sv.*tt", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    std::vector<std::string> lines;
    // The file must hold code page bytes, while c.text goes to the program as the UTF-8 its locale
    // says.
    for (const std::string& line : c.story) lines.push_back(Cp437(line));
    dir.WriteFile("DET_DU.DAT", StoredStory(lines));
    const RedirectedResult result =
        RunIn(dir, c.pattern ? std::vector<std::string>{"--find", "-E", c.text, "1"}
                             : std::vector<std::string>{"--find", c.text, "1"});
    EXPECT_TRUE(result.status.ExitedWith(c.found ? 0 : 1)) << result.status << result.errors;
    if (c.found) {
      // That the whole story is printed is checked with CollectionTest; here it is enough that
      // something came out.
      EXPECT_NE(result.output, "");
      EXPECT_EQ(result.errors, "DET_DU.DAT: 1\n");
    } else {
      EXPECT_EQ(result.output, "");
      // The closing line words a miss differently for a pattern and for a plain text, and repeats
      // the text as it was given.
      EXPECT_EQ(result.errors, "DET_DU.DAT: 0\nfnissare: ingen historia " +
                                   std::string(c.pattern ? "passar mönstret: " : "innehåller: ") +
                                   c.text + "\n");
    }
  }
}

// A pattern that does not compile is refused with status 2 and the reason, before any file is
// read.
TEST(FindTest, ABadPatternIsAUsageError) {
  TempDir dir;
  // The story contains "(katt" literally, so a fallback to a plain search would find it and end
  // with status 0.
  dir.WriteFile("DET_DU.DAT", StoredStory({"(katt"}));
  // A group left open, a bracket left open, and a repeat whose lower bound 2 is above its upper
  // bound 1.
  for (const char* bad : {"(katt", "k[att", "x{2,1}"}) {
    SCOPED_TRACE(bad);
    const RedirectedResult result = RunIn(dir, {"--find", "--regex", bad});
    EXPECT_TRUE(result.status.ExitedWith(2)) << result.status;
    EXPECT_EQ(result.output, "");
    EXPECT_TRUE(result.errors.starts_with("fnissare: felaktigt mönster: ")) << result.errors;
    // Longer than the bare prefix and its line end, so some reason must follow, whatever its
    // wording.
    EXPECT_GT(result.errors.size(), std::string("fnissare: felaktigt mönster: \n").size());
    // The file's name would appear in its count line if the search had begun.
    EXPECT_EQ(result.errors.find("DET_DU.DAT"), std::string::npos) << result.errors;
  }
}

// Letters fold by the code page's pairs, the same in every locale: the Turkish locale's I is
// the i here too, where its own small letter would be a dotless one.
TEST(FindTest, FoldsCaseTheSameInEveryLocale) {
  TempDir dir;
  // The sentence mixes capital and small letters, so that the texts below have to fold in both
  // directions: "åsnan" against ÅSNAN and "ÖLET" against ölet.
  dir.WriteFile("DET_DU.DAT", StoredStory({Cp437("Visste du att ÅSNAN åt ÄPPLEN, ölet och "
                                                 "CRÉME ÜBER ça SEÑOR niño?")}));
  const std::vector<std::string> found = {
      "VISSTE", "visste", "åsnan ÅT", "äpplen", "ÖLET", "créme", "über", "ÇA", "señor", "NIÑO",
      // Only where the codeset has them: the dotted capital I, the dotless small one.
      "VİSSTE"};
  // Near misses: a is not å, a dotless i is not i, and ÖLETT has one letter more than the story.
  const std::vector<std::string> not_found = {"asnan", "vıSSTE", "ÖLETT"};
  struct Locale {
    std::string name;
    // Empty for the locales that need no LOCPATH. The others are added only when their locale
    // could be made, so the value is there when it is read below.
    std::optional<std::string> path;  // for LOCPATH
  };
  std::vector<Locale> locales = {{"C", ""}, {"C.UTF-8", ""}};
  const std::optional<std::string> swedish = MakeSwedishLatin1Locale(dir);
  if (swedish) locales.push_back({kSwedishLatin1, swedish});
  const std::optional<std::string> turkish = MakeTurkishLatin5Locale(dir);
  if (turkish) locales.push_back({kTurkishLatin5, turkish});
  for (const Locale& locale : locales) {
    SCOPED_TRACE(locale.name);
    // The codeset is what follows the dot in the locale's name. "C" has no dot and is sent UTF-8,
    // the same as C.UTF-8.
    const std::string codeset =
        locale.name.find('.') == std::string::npos || locale.name == "C.UTF-8"
            ? "UTF-8"
            : locale.name.substr(locale.name.find('.') + 1);
    for (const bool finds : {true, false}) {
      // One run per text: first those that must be found, then those that must not, with `finds`
      // choosing both the list and the expected result.
      for (const std::string& text : finds ? found : not_found) {
        SCOPED_TRACE(text);
        const std::optional<std::string> typed = InCodeset(text, codeset);
        // A text that the codeset cannot write is passed over, as "VİSSTE" in ISO-8859-1, which
        // has no dotted capital I.
        if (!typed) continue;
        // Set here so that RunIn does not put its own LC_ALL in.
        std::map<std::string, std::optional<std::string>> env = {{"LC_ALL", locale.name}};
        if (!locale.path->empty()) env["LOCPATH"] = *locale.path;
        const RedirectedResult result = RunIn(dir, {"--find", *typed, "1"}, env);
        EXPECT_TRUE(result.status.ExitedWith(finds ? 0 : 1)) << result.status << result.errors;
        // Only the start is compared, since after a count of 0 comes a line that repeats the text.
        EXPECT_TRUE(result.errors.starts_with(finds ? "DET_DU.DAT: 1\n" : "DET_DU.DAT: 0\n"))
            << result.errors;
      }
    }
  }
  // Checked last, so the locales that could be made have been tested before a missing one fails
  // the test.
  EXPECT_EQ(locales.size(), 4u) << "a locale could not be made here";
}

// A collection of five stories, two of them split over records by the packer: the seventh row
// and row 25 of a story of 30 rows, and a story of 45 rows with its phrase across a page break.
class CollectionTest : public testing::Test {
 protected:
  // Builds the texts as the program should print them and packs them, so the tests can compare
  // output with the same strings.
  void SetUp() override {
    // With 21 rows to a page the 30 rows take two records, 21 + 9, and row 25 lands in the second.
    // A search that read just the first record of a story would miss its phrase.
    for (int r = 1; r <= 30; ++r) {
      long_story_ += r == 25 ? "en grön katt i rad 25\n" : "rad " + std::to_string(r) + "\n";
    }
    // Row 21 is the last of the first page and row 22 the first of the next, so "grön katt" is
    // split between two records. The 45 rows make 21 + 21 + 3, three records.
    for (int r = 1; r <= 45; ++r) {
      // The packer ends a page at a blank row near its end; this story has none.
      across_ += r == 21   ? "sidan slutar med en grön\n"
                 : r == 22 ? "katt som går vidare\n"
                           : "r" + std::to_string(r) + "\n";
    }
    // A row of "%" alone parts two stories, while "% " with a blank is the first row of the fourth
    // story. The records are then 1, 2, 3 to 4, 5, and 6 to 8.
    Pack(dir_, "DET_DU.DAT",
         "Ingen katt här.\n%\nEn GRÖN KATT\nsom sov.\n%\n" + long_story_ + "%\n% \nHund.\n%\n" +
             across_);
    Pack(dir_, "RIM.DAT", "En grön\nkatt i ett rim.\n%\nInget djur.\n");
    records_ = *dir_.ReadFile("DET_DU.DAT");
    // The tests that pick records by number rest on this layout: 1 + 1 + 2 + 1 + 3 = 8.
    ASSERT_EQ(records_.size(), 8 * kStoredStorySize) << "stories of 1, 1, 2, 1 and 3 records";
  }

  TempDir dir_;
  std::string long_story_;
  std::string across_;
  // The bytes of DET_DU.DAT as packed, kept for comparing single records and for altering a copy.
  std::string records_;
};

TEST_F(CollectionTest, FindPrintsEachMatchingStoryWholeOnceInFileOrder) {
  // No digits are given, so categories 1 to 4 are searched. The three matches in DET_DU.DAT are
  // its second, third and fifth stories; "Ingen katt här." lacks the first word.
  const RedirectedResult result = RunIn(dir_, {"--find", "grön katt"});
  ASSERT_TRUE(result.status.ExitedWith(0)) << result.status << result.errors;
  // The "%" rows stand between stories, also where one file ends and the next begins, but not
  // after the last.
  EXPECT_EQ(result.output, "En GRÖN KATT\nsom sov.\n%\n" + long_story_ + "%\n" + across_ +
                               "%\nEn grön\nkatt i ett rim.\n");
  EXPECT_EQ(result.errors, "DET_DU.DAT: 3\nFRÄCKISA.DAT: 0\nDÅLIGA.DAT: 0\nRIM.DAT: 1\n");
  // DÅLIGA.DAT and FRÄCKISA.DAT do not exist. They count 0 above and must not be created by the
  // search.
  EXPECT_EQ(dir_.FileNames(), (std::vector<std::string>{"DET_DU.DAT", "RIM.DAT"}));
}

// A pattern reads a story whole, across the page that the packer ended before "katt".
TEST_F(CollectionTest, APatternMatchesAcrossPages) {
  // The rows are joined with a blank, so "grön" at the end of row 21 and "katt" at the start of
  // row 22 match the one blank of the pattern.
  const RedirectedResult result = RunIn(dir_, {"--find", "-E", "en grön katt som g(å|a)r"});
  ASSERT_TRUE(result.status.ExitedWith(0)) << result.status << result.errors;
  EXPECT_EQ(result.output, across_);
  EXPECT_EQ(result.errors, "DET_DU.DAT: 1\nFRÄCKISA.DAT: 0\nDÅLIGA.DAT: 0\nRIM.DAT: 0\n");
}

TEST_F(CollectionTest, FindsOnlyInTheCategoriesChosen) {
  // The digits are a set: "43" searches 3 before 4, as the counts show. "katt i rad 25" in
  // category 1 would match too, and its absence shows that the file was left out.
  const RedirectedResult result = RunIn(dir_, {"-m", "KATT I", "43"});
  ASSERT_TRUE(result.status.ExitedWith(0)) << result.status << result.errors;
  EXPECT_EQ(result.output, "En grön\nkatt i ett rim.\n");
  EXPECT_EQ(result.errors, "DÅLIGA.DAT: 0\nRIM.DAT: 1\n");
  // From another folder, through -C.
  TempDir elsewhere;
  // `elsewhere` is empty, so what is found must come from the folder named by -C. The option works
  // before the command here and after it in the next run.
  const RedirectedResult there = RunIn(elsewhere, {"-C", dir_.path(), "--find=katt i", "4"});
  EXPECT_EQ(there.output, result.output);
  EXPECT_EQ(RunIn(elsewhere, {"--list", "4", "-C", dir_.path()}).output,
            "4  RIM.DAT       Rim                      2  100 %\n"
            "   Summa                                  2  100 %\n");
  EXPECT_TRUE(elsewhere.FileNames().empty());
}

// What --find prints packs again into the very records of the stories it matched.
TEST_F(CollectionTest, ItsOutputPacksIntoTheRecordsOfTheStoriesFound) {
  // "katt" is in every story of the file but the fourth, "Hund.", which is record 5.
  const RedirectedResult found = RunIn(dir_, {"--find", "katt", "1"});
  ASSERT_TRUE(found.status.ExitedWith(0)) << found.status << found.errors;
  TempDir again;
  // The output has the packer's own "%" rows between stories and can be fed back as it is.
  Pack(again, "KATTER.DAT", found.output);
  // Record 5 is left out. Equal bytes show that rows, page breaks and the marks between pages
  // survived printing and packing.
  const std::string expected =
      RecordOf(records_, 1) + RecordOf(records_, 2) + RecordOf(records_, 3) +
      RecordOf(records_, 4) + RecordOf(records_, 6) + RecordOf(records_, 7) + RecordOf(records_, 8);
  EXPECT_EQ(again.ReadFile("KATTER.DAT"), expected);
  // A row of a lone "%" keeps a blank after it, so that it stays the story's.
  const RedirectedResult hund = RunIn(dir_, {"--find", "hund", "1"});
  EXPECT_EQ(hund.output, "% \nHund.\n");
}

TEST_F(CollectionTest, FindsNoneWithStatus1) {
  // Both words occur in the collection, but in no story next to each other.
  const RedirectedResult result = RunIn(dir_, {"--find", "grön hund"});
  EXPECT_TRUE(result.status.ExitedWith(1)) << result.status;
  EXPECT_EQ(result.output, "");
  EXPECT_EQ(result.errors,
            "DET_DU.DAT: 0\nFRÄCKISA.DAT: 0\nDÅLIGA.DAT: 0\nRIM.DAT: 0\n"
            "fnissare: ingen historia innehåller: grön hund\n");
  // The text comes back with nothing in it that acts on a terminal.
  const RedirectedResult control = RunIn(dir_, {"--find", "\x1b]0;x\x07", "4"});
  EXPECT_TRUE(control.status.ExitedWith(1)) << control.status;
  EXPECT_EQ(control.errors,
            "RIM.DAT: 0\nfnissare: ingen historia innehåller: <U+001B>]0;x<U+0007>\n");
}

TEST_F(CollectionTest, ListCountsWholeStoriesNotRecords) {
  // Two stories in category 5, which --list leaves out unless asked: the first total below is 7,
  // the second 9.
  dir_.WriteFile("FNISSARE.INF", StoredStory({"Info"}) + StoredStory({"Mer"}));
  const RedirectedResult all = RunIn(dir_, {"--list"});
  ASSERT_TRUE(all.status.ExitedWith(0)) << all.status << all.errors;
  // DET_DU.DAT has eight records but five stories. Shares are rounded to whole per cent: 5 of 7 is
  // 71.4, shown as 71, and 2 of 7 is 28.6, shown as 29.
  EXPECT_EQ(all.output,
            "1  DET_DU.DAT    Det du.....              5   71 %\n"
            "2  FRÄCKISA.DAT  Fräcka historier         0    0 %\n"
            "3  DÅLIGA.DAT    Dåliga historier         0    0 %\n"
            "4  RIM.DAT       Rim                      2   29 %\n"
            "   Summa                                  7  100 %\n");
  EXPECT_EQ(all.errors, "");
  // Typed as 541 and listed as 1, 4, 5. The shares are now of 9, so five stories make 56 per cent.
  const RedirectedResult chosen = RunIn(dir_, {"--list=541"});
  EXPECT_EQ(chosen.output,
            "1  DET_DU.DAT    Det du.....              5   56 %\n"
            "4  RIM.DAT       Rim                      2   22 %\n"
            "5  FNISSARE.INF  Information              2   22 %\n"
            "   Summa                                  9  100 %\n");
  // Missing files count nothing and stay missing.
  EXPECT_EQ(dir_.FileNames(), (std::vector<std::string>{"DET_DU.DAT", "FNISSARE.INF", "RIM.DAT"}));
}

// A story starts on the first record and on each after one that does not go on; a file may end
// in a record that goes on, and the story there counts as any other.
TEST(ListTest, CountsTheStoriesThatStart) {
  std::string going_on = StoredStory({"vidare"});
  // The record's last two bytes tell that the story goes on in the next. The length 2 must be
  // given, as the string would otherwise end before the zero byte and the record become one byte
  // short.
  going_on.replace(kStoredStorySize - 2, 2, std::string("\xFF\0", 2));
  const std::string ends = StoredStory({"slut"});
  struct Case {
    const char* what;
    std::string records;
    int stories;
  };
  // In the fourth row the first two records are one story, and the last two, both going on, are a
  // second that the file's end cuts off: 2.
  const Case cases[] = {
      {"one record", ends, 1},
      {"one record that goes on", going_on, 1},
      {"the last goes on", ends + going_on, 2},
      {"two pages, then one that goes on", going_on + ends + going_on + going_on, 2},
      {"three pages", going_on + going_on + ends, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    dir.WriteFile("RIM.DAT", c.records);
    const RedirectedResult listed = RunIn(dir, {"--list", "4"});
    ASSERT_TRUE(listed.status.ExitedWith(0)) << listed.status << listed.errors;
    const std::string count = Format8(c.stories);
    // With one category listed, its count is also the sum and its share 100 per cent.
    EXPECT_EQ(listed.output, "4  RIM.DAT       Rim               " + count + "  100 %\n" +
                                 "   Summa                           " + count + "  100 %\n");
  }
}

// A page that goes on and says so: the note is the page's, never printed or found.
TEST_F(CollectionTest, TheNoteOfAPageThatGoesOnIsNoPartOfTheStory) {
  std::string noted = records_;
  // Two records are skipped to reach the third, the first page of the long story. Offset 1670 is
  // 20 * 80 + 70, the blank end of row 21, and eight bytes replace eight, so nothing else moves.
  noted.replace(2 * kStoredStorySize + 1670, 8, "(forts.)");
  dir_.WriteFile("DET_DU.DAT", noted);
  const RedirectedResult note = RunIn(dir_, {"--find", "forts", "1"});
  EXPECT_TRUE(note.status.ExitedWith(1)) << note.status;
  // The phrase is on the page after the note, so the story must still be read as one and printed
  // without it.
  const RedirectedResult story = RunIn(dir_, {"--find", "grön katt i rad", "1"});
  ASSERT_TRUE(story.status.ExitedWith(0)) << story.status;
  EXPECT_EQ(story.output, long_story_);
}

TEST(FindOutputTest, StoredBytesComeOutAsGlyphsInTheLocalesCodeset) {
  TempDir dir;
  // The bytes are stored as they are, without Cp437. The literal is split after \x9b because the 2
  // that follows would otherwise be read as part of the hex number.
  dir.WriteFile("RIM.DAT", StoredStory({"\x1b[31mkatt\x07\x9b"
                                        "2J\x0d!"}));
  const RedirectedResult utf8 = RunIn(dir, {"--find", "katt"});
  ASSERT_TRUE(utf8.status.ExitedWith(0)) << utf8.status << utf8.errors;
  // The control bytes appear as the code page's pictures: 0x1B as ←, 0x07 as • and 0x0D as ♪,
  // while 0x9B is its ¢. None reaches the terminal as a control.
  EXPECT_EQ(utf8.output, "←[31mkatt•¢2J♪!\n");

  const std::optional<std::string> locales = MakeSwedishLatin1Locale(dir);
  if (!locales) GTEST_SKIP() << "no ISO-8859-1 locale can be made here";
  dir.WriteFile("RIM.DAT", StoredStory({Cp437("Åh, en KATT på ön ╔═╗")}));
  // The text is given in ISO-8859-1, where \xe5 is å and \xd6 is Ö, and has to match the stored
  // code page bytes in spite of the different case.
  const RedirectedResult latin1 =
      RunIn(dir, {"--find", "\xe5h, en katt p\xe5 \xd6n"},
            {{"LOCPATH", *locales}, {"LC_ALL", std::string(kSwedishLatin1)}});
  ASSERT_TRUE(latin1.status.ExitedWith(0)) << latin1.status << latin1.errors;
  // Letters come out as Latin-1 bytes. The codeset has no box-drawing characters, so ╔═╗ becomes
  // +=+.
  EXPECT_EQ(latin1.output, "\xC5h, en KATT p\xE5 \xF6n +=+\n");
}

// Standard output that takes nothing: status 1 and the reason (closed, see the options' tests).
TEST(PrintingFailsTest, AFullOutputEndsWithStatus1) {
  TempDir dir;
  dir.WriteFile("RIM.DAT", StoredStory({"En katt"}));
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--find", "katt"}, std::vector<std::string>{"--list"}}) {
    SCOPED_TRACE(args.front());
    RedirectedOptions full;
    // The program is the shell's $0 and its arguments are $@, so nothing needs quoting. With exec
    // it takes the shell's place and the status is its own. Every write to /dev/full fails with
    // "no space left".
    full.child.argv = {"/bin/sh", "-c", "exec \"$0\" \"$@\" >/dev/full", FNISSARE_EXE};
    full.child.argv.insert(full.child.argv.end(), args.begin(), args.end());
    full.child.working_dir = dir.path();
    full.child.env["LC_ALL"] = "C.UTF-8";
    const RedirectedResult on_full = RunRedirected(full);
    EXPECT_TRUE(on_full.status.ExitedWith(1)) << on_full.status;
    // Searched for rather than compared, as --find also writes its counts to standard error.
    EXPECT_NE(on_full.errors.find("fnissare: kan inte skriva: No space left on device\n"),
              std::string::npos)
        << on_full.errors;
  }
  EXPECT_EQ(dir.FileNames(), std::vector<std::string>{"RIM.DAT"});
}

// A folder without stories, as after an install: the installed ones, and a line that says so.
TEST(InstalledStoriesTest, AFolderWithoutStoriesGetsTheInstalledOnes) {
  TempDir dir;
  TempDir installed;
  installed.WriteFile("RIM.DAT", StoredStory({"Ett installerat rim om en katt"}));
  // The variable points the program at a folder made for this test, so the result does not depend
  // on what is installed on the machine.
  const std::map<std::string, std::optional<std::string>> env = {
      {kInstalledStories, installed.path()}};
  const RedirectedResult found = RunIn(dir, {"--find", "katt"}, env);
  ASSERT_TRUE(found.status.ExitedWith(0)) << found.status << found.errors;
  EXPECT_EQ(found.output, "Ett installerat rim om en katt\n");
  const std::string said =
      "fnissare: här finns inga historier; läser de installerade i " + installed.path() + "\n";
  // For --find the counts follow the notice, so just the start is compared; --list adds nothing,
  // and below its errors are compared whole.
  EXPECT_TRUE(found.errors.starts_with(said)) << found.errors;
  const RedirectedResult listed = RunIn(dir, {"--list", "4"}, env);
  EXPECT_EQ(listed.output,
            "4  RIM.DAT       Rim                      1  100 %\n"
            "   Summa                                  1  100 %\n");
  EXPECT_EQ(listed.errors, said);
  // A story of its own, in any category, and the folder is read as it is.
  dir.WriteFile("DET_DU.DAT", StoredStory({"Egen"}));
  // "Egen" has no "katt", so status 1 shows that the installed rhyme, which has one, was no longer
  // read.
  const RedirectedResult own = RunIn(dir, {"--find", "katt"}, env);
  EXPECT_TRUE(own.status.ExitedWith(1)) << own.status;
  // The runs copied no installed story into the folder, and the installed folder is unchanged as
  // well.
  EXPECT_TRUE(dir.FileNames() == std::vector<std::string>{"DET_DU.DAT"});
  EXPECT_EQ(installed.FileNames(), std::vector<std::string>{"RIM.DAT"});
}

}  // namespace
}  // namespace fnissare::e2e
