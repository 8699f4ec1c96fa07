// The packer as a user runs it: the built binary on pipes, devices and real files, and what the
// program then shows of a story packed over several pages.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <initializer_list>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "menu_screens.h"
#include "pty_harness.h"
#include "redirected_run.h"
#include "story_files.h"
#include "temp_dir.h"

namespace fnissare::e2e {
namespace {

const std::string kPacker = std::string(FNISSARE_BINARY_DIR) + "/tools/fnissare-pack";

RedirectedOptions Packer(const TempDir& dir, std::vector<std::string> args, std::string input) {
  RedirectedOptions options;
  options.child.argv = {kPacker};
  options.child.argv.insert(options.child.argv.end(), args.begin(), args.end());
  options.child.working_dir = dir.path();
  options.input = std::move(input);
  options.input_channel = Channel::kPipe;
  return options;
}

std::string Lines(int first, int last) {
  std::string text;
  for (int n = first; n <= last; ++n) text += "rad " + std::to_string(n) + "\n";
  return text;
}

TEST(PackerE2eTest, StandardInputToStandardOutput) {
  TempDir dir;
  const RedirectedResult result =
      RunRedirected(Packer(dir, {"-", "-"}, "Ett – två.\n%\n" + std::string(90, 'x') + "\n"));
  EXPECT_TRUE(result.status.ExitedWith(0)) << result.status << "\n" << result.errors;
  ASSERT_EQ(result.output.size(), 2 * kStoredStorySize);
  EXPECT_EQ(result.output.substr(0, 10), "Ett - tv\x86.");
  EXPECT_EQ(result.output.substr(kStoredStorySize + 80, 10), std::string(10, 'x'));
  EXPECT_EQ(result.errors,
            "standard input:1: story 1: transliterated 1 character\n"
            "standard input:3: story 2: wrapped 1 row\n"
            "fnissare-pack: standard input: packed 2 stories into 2 records; 1 wrapped, 0 split, "
            "1 transliterated, 0 cleaned, 0 left out\n");
  EXPECT_EQ(dir.FileNames(), std::vector<std::string>{});

  const RedirectedResult back = RunRedirected(Packer(dir, {"--unpack", "-", "-"}, result.output));
  EXPECT_TRUE(back.status.ExitedWith(0)) << back.status << "\n" << back.errors;
  EXPECT_EQ(back.output,
            "Ett - två.\n%\n" + std::string(80, 'x') + "\n" + std::string(10, 'x') + "\n");

  // Nothing packed: exit 1 and nothing on standard output.
  const RedirectedResult none = RunRedirected(Packer(dir, {"-", "-"}, "\a\n"));
  EXPECT_TRUE(none.status.ExitedWith(1)) << none.status;
  EXPECT_EQ(none.output, "");
}

TEST(PackerE2eTest, RecordsAreNotSentToATerminal) {
  TempDir dir;
  dir.WriteFile("in.txt", "Ett.\n");
  PtyOptions options;
  options.child.argv = {kPacker, "in.txt", "-"};
  options.child.working_dir = dir.path();
  PtySession session(options);
  EXPECT_TRUE(session.WaitExit().ExitedWith(1));
  EXPECT_EQ(session.RowText(1),
            "fnissare-pack: standard output is a terminal; send the records to a file");

  options.child.argv = {kPacker, "in.txt", "UT.DAT"};
  PtySession packing(options);
  EXPECT_TRUE(packing.WaitExit().ExitedWith(0));
  options.child.argv = {kPacker, "--unpack", "UT.DAT", "-"};
  PtySession unpacking(options);
  EXPECT_TRUE(unpacking.WaitExit().ExitedWith(0));
  EXPECT_EQ(unpacking.RowText(1), "Ett.");
}

// Memory of a running child in kB, 0 once it is gone.
long ResidentKb(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with("VmRSS:")) return std::stol(line.substr(6));
  }
  return 0;
}

TEST(PackerE2eTest, EndlessInputEndsInAnErrorWithoutGrowing) {
  TempDir dir;
  const std::string errors = dir.PathOf("errors");
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    const int err = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int null = ::open("/dev/null", O_RDWR);
    if (err < 0 || null < 0 || ::dup2(null, 0) < 0 || ::dup2(null, 1) < 0 || ::dup2(err, 2) < 0 ||
        ::chdir(dir.path().c_str()) != 0) {
      _exit(126);
    }
    ::execl(kPacker.c_str(), kPacker.c_str(), "/dev/zero", "UT.DAT", static_cast<char*>(nullptr));
    _exit(127);
  }
  // A packer that holds what it reads passes this long before memory runs out.
  constexpr long kLimitKb = 512 * 1024;
  long peak = 0;
  int status = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (::waitpid(pid, &status, WNOHANG) == 0) {
    peak = std::max(peak, ResidentKb(pid));
    if (peak > kLimitKb || std::chrono::steady_clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      FAIL() << "still reading /dev/zero with " << peak << " kB";
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
  EXPECT_EQ(dir.ReadFile("errors").value_or(""),
            "fnissare-pack: /dev/zero:1: the line is longer than 1048576 bytes, more than any "
            "story can hold\n");
  EXPECT_EQ(dir.FileNames(), std::vector<std::string>{"errors"});
}

TEST(PackerE2eTest, MessagesEscapeWhatWouldActOnTheTerminal) {
  TempDir dir;
  const std::string name = "x\x1B]52;c;ZWNobwo=\a\u202E.txt";
  dir.WriteFile(name, "ok\n%\n\xFF\n");
  const RedirectedResult result = RunRedirected(Packer(dir, {name, "UT.DAT"}, ""));
  EXPECT_TRUE(result.status.ExitedWith(1)) << result.status;
  EXPECT_EQ(result.errors,
            "fnissare-pack: x<U+001B>]52;c;ZWNobwo=<U+0007><U+202E>.txt:3: story 2, row 1: the "
            "text is not UTF-8 (byte 1 of the line); name its encoding with --from-encoding\n");
  EXPECT_EQ(result.errors.find('\x1B'), std::string::npos);
}

// A story page of RIM.DAT: header, separator, rows 3-23 of the story, the prompt on row 24.
ExpectedScreen RimPage(int first, int last) {
  ExpectedScreen screen;
  for (ExpectedRow& row : screen) row = {"", 15, 5};
  screen[0] = {HeaderText("Läser historier från filen RIM.DAT"), 15, 3};
  screen[1].text = SeparatorText();
  for (int n = first; n <= last; ++n) screen[2 + n - first].text = "rad " + std::to_string(n);
  screen[23].text = " Tryck på RETURN";
  return screen;
}

TEST(PackerE2eTest, ATallStoryIsPagedWithReturn) {
  TempDir dir;
  dir.WriteFile("rim.txt", "Kort.\n%\n" + Lines(1, 30));
  const RedirectedResult packed = RunRedirected(Packer(dir, {"rim.txt", "RIM.DAT"}, ""));
  ASSERT_TRUE(packed.status.ExitedWith(0)) << packed.status << "\n" << packed.errors;
  EXPECT_EQ(packed.errors.substr(0, packed.errors.find('\n')),
            "rim.txt:3: story 2: split over 2 records");

  PtySession session(ProgramInTerminal(dir));
  ASSERT_TRUE(session.WaitFor([&] { return ShowsTexts(session, ReadingMenu()); }))
      << session.ScreenDump();
  session.Send("4");
  ASSERT_TRUE(session.WaitFor([&] { return session.RowText(3) == "Kort."; }))
      << session.ScreenDump();
  session.Send("\r");
  for (const auto& [first, last] : {std::pair{1, 21}, std::pair{22, 30}}) {
    const ExpectedScreen page = RimPage(first, last);
    ASSERT_TRUE(session.WaitFor([&] { return ShowsTexts(session, page); }))
        << "rows " << first << "-" << last << "\n"
        << ScreenDifferences(session, page, ColorMode::kAnsi16) << session.ScreenDump();
    EXPECT_EQ(ScreenDifferences(session, page, ColorMode::kAnsi16), "");
    session.Send("\r");
  }
  EXPECT_TRUE(session.WaitFor([&] { return ShowsTexts(session, ReadingMenu()); }))
      << session.ScreenDump();
}

}  // namespace
}  // namespace fnissare::e2e
