// --story, --find and --list fitted to a terminal narrower than the screen, or to --width, and
// left byte for byte as they were everywhere else.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pty_harness.h"
#include "redirected_run.h"
#include "story_files.h"
#include "temp_dir.h"

namespace fnissare::e2e {
namespace {

// One row of a page: the text, blanks up to its 80 columns.
std::string PageRow(const std::string& utf8) {
  const std::string cp437 = Cp437(utf8);
  return cp437 + std::string(80 - cp437.size(), ' ');
}

// A story of an unindented row, an indented one and a word too long for a narrow window.
class FittedRowsTest : public testing::Test {
 protected:
  void SetUp() override {
    dir_.WriteFile(
        "DET_DU.DAT",
        StoredStory({PageRow("Det var en gång en katt som hette Måns och bodde vid sjön.") +
                     PageRow("    Han åt fisk varje dag och sov i solen.") +
                     PageRow("Slut: " + std::string(45, 'x'))}));
  }

  ChildCommand Fnissare(std::vector<std::string> args) const {
    ChildCommand child;
    child.argv = {FNISSARE_EXE};
    child.argv.insert(child.argv.end(), args.begin(), args.end());
    child.working_dir = dir_.path();
    child.env["LC_ALL"] = "C.UTF-8";
    child.env["COLUMNS"] = "30";  // no terminal's width but its own
    return child;
  }

  // What the program wrote to a terminal of `cols` columns, its line ends as "\n".
  std::string InTerminal(int cols, std::vector<std::string> args) const {
    PtyOptions options;
    options.child = Fnissare(std::move(args));
    options.cols = cols;
    PtySession session(options);
    EXPECT_TRUE(session.WaitExit().ExitedWith(0));
    std::string text = session.raw_output();
    for (size_t at; (at = text.find("\r\n")) != std::string::npos;) text.erase(at, 1);
    return text;
  }

  std::string Redirected(std::vector<std::string> args) const {
    RedirectedOptions options;
    options.child = Fnissare(std::move(args));
    const RedirectedResult result = RunRedirected(options);
    EXPECT_TRUE(result.status.ExitedWith(0)) << result.status << result.errors;
    return result.output;
  }

  TempDir dir_;
};

constexpr char kAsStored[] =
    "Det var en gång en katt som hette Måns och bodde vid sjön.\n"
    "    Han åt fisk varje dag och sov i solen.\n"
    "Slut: xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx\n";

constexpr char kIn40[] =
    "Det var en gång en katt som hette Måns\n"
    "och bodde vid sjön.\n"
    "    Han åt fisk varje dag och sov i\n"
    "    solen.\n"
    "Slut:\n"
    "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx\n"
    "xxxxx\n";

constexpr char kIn24[] =
    "Det var en gång en katt\n"
    "som hette Måns och bodde\n"
    "vid sjön.\n"
    "    Han åt fisk varje\n"
    "    dag och sov i solen.\n"
    "Slut:\n"
    "xxxxxxxxxxxxxxxxxxxxxxxx\n"
    "xxxxxxxxxxxxxxxxxxxxx\n";

// What --find says on standard error, which a terminal shows after the story.
const std::string kCounts = "DET_DU.DAT: 1\nFRÄCKISA.DAT: 0\nDÅLIGA.DAT: 0\nRIM.DAT: 0\n";

TEST_F(FittedRowsTest, ANarrowTerminalGetsRowsThatFit) {
  EXPECT_EQ(InTerminal(40, {"--story", "1"}), kIn40);
  EXPECT_EQ(InTerminal(40, {"--find", "måns"}), kIn40 + kCounts);
  // --width goes before the terminal's own.
  EXPECT_EQ(InTerminal(40, {"--find", "-E", "m.ns", "--width", "24"}), kIn24 + kCounts);
  EXPECT_EQ(InTerminal(40, {"--list", "1"}),
            "1  DET_DU.DAT    Det du.....\n"
            "1  100 %\n"
            "   Summa\n"
            "   1  100 %\n");
}

TEST_F(FittedRowsTest, AWideTerminalOrNoneGetsTheRowsAsStored) {
  EXPECT_EQ(InTerminal(80, {"--story", "1"}), kAsStored);
  EXPECT_EQ(InTerminal(132, {"--find", "måns"}), kAsStored + kCounts);
  EXPECT_EQ(Redirected({"--story", "1"}), kAsStored);
  EXPECT_EQ(Redirected({"--find", "-E", "m.ns"}), kAsStored);
}

TEST_F(FittedRowsTest, WidthFitsAnyOutput) {
  EXPECT_EQ(Redirected({"--story", "--width=24"}), kIn24);
  EXPECT_EQ(Redirected({"--width", "40", "--find", "katt", "1"}), kIn40);
  EXPECT_EQ(InTerminal(80, {"--story", "1", "--width", "24"}), kIn24);
}

}  // namespace
}  // namespace fnissare::e2e
