// Failures that end the program: where the report stands on the screen, the key prompt only
// when both ends are the terminal, and exit status 0 every time.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <memory>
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

constexpr char kFile[] = "DET_DU.DAT";
constexpr char kKeyPrompt[] = "Hit any key to return to system";
constexpr char kAccessError[] = "Path/File access error";
constexpr char kDiskFull[] = "Disk full";

// Prepares the folder, and the program's start, for a failure.
using Setup = std::function<void(const TempDir&, ChildCommand&)>;

// A directory where the category file should be.
void DirectoryForFile(const TempDir& dir, ChildCommand&) {
  ASSERT_EQ(mkdir(dir.PathOf(kFile).c_str(), 0755), 0);
}

// A medium that takes no byte: every write finds it full.
void FullMediumForFile(const TempDir&, ChildCommand& child) { child.file_size_limit = 0; }

std::string SevenLines() {
  std::string keys;
  for (int i = 1; i <= 7; ++i) keys += "rad " + std::to_string(i) + "\r";
  return keys;
}

// What a screen row should show once the program has ended or waits at the key prompt.
struct RowWant {
  int row;
  std::string text;  // UTF-8; kReport for the report line
};

const std::string kReport = "<report>";

struct TerminalCase {
  const char* name;
  Setup setup;
  std::string keys;  // typed once the reading menu is up
  const char* message;
  bool stdin_from_file;  // the keys come from a file; the terminal only shows
  // Rows that come from the last screen: shown rows `from`..`to` hold that screen's rows
  // `from + shift`..`to + shift`, texts and colours.
  int kept_to;
  int shift;
  std::vector<RowWant> rows;  // the rows below them
};

void PrintTo(const TerminalCase& c, std::ostream* out) { *out << c.name; }

std::vector<RowWant> Typed(int first_row) {
  std::vector<RowWant> rows;
  for (int i = 0; i < 7; ++i) {
    rows.push_back({first_row + i, "Historia:rad " + std::to_string(i + 1)});
  }
  return rows;
}

// The header and separator of the entry screen of "Det du.....".
std::vector<RowWant> EntryTop() {
  return {{1, HeaderText("Lägga in nya historier i filen DET_DU.DAT")}, {2, SeparatorText()}};
}

std::vector<RowWant> Join(std::vector<RowWant> rows, const std::vector<RowWant>& more) {
  rows.insert(rows.end(), more.begin(), more.end());
  return rows;
}

const TerminalCase kTerminalCases[] = {
    // From the reading menu with the cursor after its prompt on row 24: the report and the key
    // prompt scroll the whole screen up by two rows.
    {"DirectoryAtTheReadingMenu",
     DirectoryForFile,
     "1",
     kAccessError,
     false,
     22,
     2,
     {{23, kReport}, {24, ""}, {25, kKeyPrompt}}},
    // No key prompt: one line break less, the screen moves up by one row only.
    {"DirectoryAtTheReadingMenuKeysFromAFile",
     DirectoryForFile,
     "1",
     kAccessError,
     true,
     23,
     1,
     {{24, kReport}, {25, ""}}},
    // The entry screen opens its file below the header and the separator.
    {"DirectoryAtTheEntryScreen", DirectoryForFile, "61", kAccessError, false, 0, 0,
     Join(EntryTop(), {{3, ""}, {4, kReport}, {5, ""}, {6, kKeyPrompt}, {7, ""}})},
    // The story is written after its seventh line, to a medium with no room.
    {"DiskFullAfterTheSeventhLine", FullMediumForFile, "61" + SevenLines(), kDiskFull, false, 0, 0,
     Join(Join(EntryTop(), Typed(3)),
          {{10, ""}, {11, kReport}, {12, ""}, {13, kKeyPrompt}, {14, ""}})},
};

class TerminalFailureTest : public ::testing::TestWithParam<TerminalCase> {};

TEST_P(TerminalFailureTest, ReportStandsBelowTheLastScreenAndTheStatusIsZero) {
  const TerminalCase& c = GetParam();
  TempDir dir;
  PtyOptions options = ProgramInTerminal(dir);
  ASSERT_NO_FATAL_FAILURE(c.setup(dir, options.child));
  if (c.stdin_from_file) {
    dir.WriteFile("keys", c.keys);
    options.stdin_path = dir.PathOf("keys");
  }
  PtySession session(options);
  const ExpectedScreen menu = c.keys.starts_with("6") ? AddingMenu() : ReadingMenu();
  if (!c.stdin_from_file) {
    ASSERT_TRUE(session.WaitFor([&] { return ShowsTexts(session, ReadingMenu()); }))
        << session.ScreenDump();
    session.Send(c.keys);
  }

  auto shows_all = [&] {
    for (const RowWant& want : c.rows) {
      const std::string text = session.RowText(want.row);
      if (want.text == kReport ? !IsFailureReport(text, c.message) : text != want.text) {
        return false;
      }
    }
    for (int row = 1; row <= c.kept_to; ++row) {
      if (session.RowText(row) != menu[row + c.shift - 1].text) return false;
    }
    return true;
  };
  ASSERT_TRUE(session.WaitFor(shows_all)) << session.ScreenDump();
  for (int row = 1; row <= c.kept_to; ++row) {
    SCOPED_TRACE("row " + std::to_string(row));
    const ExpectedRow& was = menu[row + c.shift - 1];
    for (int col : {1, 40, 80}) {
      EXPECT_EQ(session.Cell(row, col).bg, PcColor(was.bg, ColorMode::kAnsi256));
    }
    EXPECT_EQ(session.Cell(row, 2).fg, PcColor(was.fg, ColorMode::kAnsi256));
  }

  const ExitStatus status = c.stdin_from_file ? session.WaitExit() : AnswerKeyPrompt(session);
  EXPECT_TRUE(status.ExitedWith(0)) << status;
  EXPECT_EQ(session.raw_output().find(kKeyPrompt) != std::string::npos, !c.stdin_from_file);
  // Nothing is cleared at the end: the report stays.
  bool report_shown = false;
  for (int row = 1; row <= 25; ++row) {
    report_shown = report_shown || IsFailureReport(session.RowText(row), c.message);
  }
  EXPECT_TRUE(report_shown) << session.ScreenDump();
  ExpectTerminalHandedBack(session);
}

INSTANTIATE_TEST_SUITE_P(Failures, TerminalFailureTest, ::testing::ValuesIn(kTerminalCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct StreamCase {
  const char* name;
  Setup setup;
  std::string input;
  std::string before;               // code page 437: what the stream holds right before the report
  const char* message;              // none: Break, which writes "*Break*" with no line break
  bool creates_empty_file = false;  // the category file, missing before, is left empty
};

void PrintTo(const StreamCase& c, std::ostream* out) { *out << c.name; }

void Nothing(const TempDir&, ChildCommand&) {}

const std::string kMenuPrompt = " Sl\x86 in ditt VAL...";
const std::string kSeparatorBytes(80, '\xEE');

const StreamCase kStreamCases[] = {
    {"DirectoryAtTheReadingMenu", DirectoryForFile, "1" + SevenLines(), kMenuPrompt, kAccessError},
    {"DirectoryAtTheEntryScreen", DirectoryForFile, "61", kSeparatorBytes + "\r\n", kAccessError},
    {"DiskFullAfterTheSeventhLine", FullMediumForFile, "61" + SevenLines() + "\r0",
     "Historia:rad 7\r\n", kDiskFull},
    {"InputEndsInsideALine", Nothing, "61abc", "Historia:abc", "Input past end of file", true},
    {"BreakInsideALine", Nothing, "61ab\x03xyz", "Historia:ab", nullptr, true},
};

class StreamFailureTest : public ::testing::TestWithParam<StreamCase> {};

TEST_P(StreamFailureTest, ReportEndsTheStreamAtOnceWithStatusZero) {
  const StreamCase& c = GetParam();
  TempDir dir;
  RedirectedOptions options = ProgramRedirected(dir, c.input);
  ASSERT_NO_FATAL_FAILURE(c.setup(dir, options.child));
  const RedirectedResult result = RunRedirected(options);

  EXPECT_TRUE(result.status.ExitedWith(0)) << result.status << "\n" << result.errors;
  EXPECT_EQ(result.errors, "");
  EXPECT_EQ(result.output.find('\x1b'), std::string::npos) << "escape sequences in a stream";
  EXPECT_EQ(result.output.find(kKeyPrompt), std::string::npos) << "a key prompt without a key";
  const std::string& out = result.output;
  if (c.message == nullptr) {
    EXPECT_TRUE(out.ends_with(c.before + "*Break*")) << Cp437ToUtf8(out);
  } else {
    ASSERT_TRUE(out.ends_with("\r\n")) << Cp437ToUtf8(out);
    const size_t line_start = out.rfind("\r\n", out.size() - 3);
    ASSERT_NE(line_start, std::string::npos);
    const std::string report = out.substr(line_start + 2, out.size() - line_start - 4);
    EXPECT_TRUE(IsFailureReport(report, c.message)) << report;
    EXPECT_TRUE(out.substr(0, line_start).ends_with(c.before)) << Cp437ToUtf8(out);
  }
  if (c.creates_empty_file) {
    EXPECT_EQ(dir.ReadFile(kFile), "") << "a story not wholly typed must not be stored";
  }
}

INSTANTIATE_TEST_SUITE_P(Failures, StreamFailureTest, ::testing::ValuesIn(kStreamCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace fnissare::e2e
