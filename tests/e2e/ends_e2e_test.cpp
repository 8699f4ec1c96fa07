// Ends that come from outside the program's own flow: a hang-up, a key without a character of
// its own at the key prompt, a reader that stops reading. Each is still exit status 0.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "menu_screens.h"
#include "program_waits.h"
#include "pty_harness.h"
#include "temp_dir.h"

namespace fnissare::e2e {
namespace {

TEST(OutsideEndTest, HangUpAtAMenuEndsQuietlyWithStatusZero) {
  TempDir dir;
  PtySession session(ProgramInTerminal(dir));
  ASSERT_TRUE(session.WaitFor([&] { return ShowsTexts(session, ReadingMenu()); }))
      << session.ScreenDump();
  kill(session.pid(), SIGHUP);
  const ExitStatus status = session.WaitExit();
  EXPECT_TRUE(status.ExitedWith(0)) << status;
  ExpectTerminalHandedBack(session);
}

TEST(OutsideEndTest, KeyPromptEndsOnAKeyWithoutACodePage437Character) {
  TempDir dir;
  ASSERT_EQ(mkdir(dir.PathOf("DET_DU.DAT").c_str(), 0755), 0);
  PtySession session(ProgramInTerminal(dir));
  ASSERT_TRUE(session.WaitFor([&] { return ShowsTexts(session, ReadingMenu()); }))
      << session.ScreenDump();
  session.Send("1");
  ASSERT_TRUE(WaitForRow(session, 25, "Hit any key to return to system"));
  const ExitStatus status = AnswerKeyPrompt(session, "\xE2\x82\xAC");  // the euro sign
  EXPECT_TRUE(status.ExitedWith(0)) << status;
}

// Only keys typed before "Hit any key to return to system" shows are dropped: one typed along
// with the key that led to the report is, and the first one typed once the prompt shows ends
// the program at once, with no pause before it counts.
TEST(KeyPromptTest, OnlyKeysTypedBeforeThePromptShowsAreDropped) {
  struct Case {
    const char* name;
    bool failure;    // a story file that cannot be opened, else Ctrl-C in a story line
    bool early_key;  // a key typed in the same moment as the last one before the report
  };
  const Case cases[] = {
      {"Break, a key at the prompt", false, false},
      {"Break, a key typed with Ctrl-C", false, true},
      {"failure, a key at the prompt", true, false},
      {"failure, a key typed with the menu's key", true, true},
  };
  constexpr char kKeyPrompt[] = "Hit any key to return to system";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    if (c.failure) {
      ASSERT_EQ(mkdir(dir.PathOf("DET_DU.DAT").c_str(), 0755), 0);
    }
    PtySession session(ProgramInTerminal(dir));
    ASSERT_TRUE(session.WaitFor([&] { return ShowsTexts(session, ReadingMenu()); }))
        << session.ScreenDump();
    const std::string early = c.early_key ? "y" : "";
    if (c.failure) {
      session.Send("1" + early);
    } else {
      session.Send("6");
      ASSERT_TRUE(session.WaitFor([&] { return ShowsTexts(session, AddingMenu()); }))
          << session.ScreenDump();
      session.Send("1");
      ASSERT_TRUE(session.WaitFor([&] {
        return session.RowText(3) == "Historia:" && session.cursor_visible();
      })) << session.ScreenDump();
      session.Send("ab\x03" + early);
    }
    ASSERT_TRUE(session.WaitFor([&] { return session.ScreenContains(kKeyPrompt); }))
        << session.ScreenDump();
    if (c.early_key) {
      EXPECT_TRUE(session.WaitFor([&] { return WaitsForInput(session.pid()); }))
          << "a key typed before the prompt ended the wait\n"
          << session.ScreenDump();
    }
    session.Send("k");
    const ExitStatus status = session.WaitExit();
    EXPECT_TRUE(status.ExitedWith(0)) << status << "\n" << session.ScreenDump();
    ExpectTerminalHandedBack(session);
  }
}

TEST(OutsideEndTest, AReaderThatStopsReadingIsNoKill) {
  TempDir dir;
  // Menus drawn again and again make far more output than a pipe holds.
  std::string keys;
  for (int i = 0; i < 2000; ++i) keys += "60";
  dir.WriteFile("keys", keys);
  int out[2];
  ASSERT_EQ(pipe(out), 0);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    const int in = open(dir.PathOf("keys").c_str(), O_RDONLY);
    if (in < 0 || chdir(dir.path().c_str()) != 0) _exit(99);
    dup2(in, STDIN_FILENO);
    dup2(out[1], STDOUT_FILENO);
    close(out[0]);
    close(out[1]);
    execl(FNISSARE_EXE, FNISSARE_EXE, static_cast<char*>(nullptr));
    _exit(98);
  }
  close(out[1]);
  char first[64];
  ASSERT_GT(read(out[0], first, sizeof first), 0);
  close(out[0]);  // the reader goes away with most of the output unread
  int wait_status = 0;
  ASSERT_EQ(waitpid(pid, &wait_status, 0), pid);
  const ExitStatus status = ExitStatus::FromWaitStatus(wait_status);
  EXPECT_TRUE(status.ExitedWith(0)) << status;
}

}  // namespace
}  // namespace fnissare::e2e
