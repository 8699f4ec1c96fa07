// The program as a job of a shell: stopped from outside it hands the terminal back, continued
// it takes raw mode again and shows its whole screen; and the terminal's keys, once handed back
// at the end, never turn the program's own end into a kill.
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/stat.h>
#include <termios.h>

#include <fstream>
#include <functional>
#include <string>

#include "menu_screens.h"
#include "program_waits.h"
#include "pty_harness.h"
#include "story_files.h"
#include "temp_dir.h"

namespace fnissare::e2e {
namespace {

constexpr char kKeyPrompt[] = "Hit any key to return to system";

// What a shell leaves on the terminal while the job stands stopped.
constexpr char kShellMeanwhile[] = "\x1b[0m\x1b[2J\x1b[H[1]+  Stopped    fnissare\r\n$ ";

bool RawModes(const termios& modes) {
  return (modes.c_lflag & (ICANON | ECHO | ISIG)) == 0 && (modes.c_iflag & IXON) == 0;
}

// Whether the process holds `sig` undelivered: what the terminal raises reaches a stopped job
// only on its return.
bool SignalPending(pid_t pid, int sig) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line)) {
    if (!line.starts_with("ShdPnd:") && !line.starts_with("SigPnd:")) continue;
    if ((std::stoull(line.substr(7), nullptr, 16) >> (sig - 1)) & 1) return true;
  }
  return false;
}

// The program as a job of a shell, in `dir`.
PtyOptions JobInTerminal(const TempDir& dir) {
  PtyOptions options = ProgramInTerminal(dir);
  options.job_control = true;
  return options;
}

// "0" at the reading menu: the farewell, status 0, and the terminal as it was.
void ExpectFarewellFromTheMenu(PtySession& session) {
  session.Send("0");
  const ExitStatus status = session.WaitExit();
  EXPECT_TRUE(status.ExitedWith(0)) << status;
  ExpectTerminalHandedBack(session);
}

bool AtTheMenuInRawMode(PtySession& s) {
  return !s.Stopped() && RawModes(s.CurrentModes()) && ShowsTexts(s, ReadingMenu()) &&
         !s.cursor_visible() && WaitsForInput(s.pid());
}

struct StopCase {
  const char* name;
  std::function<void(const TempDir&)> setup;
  std::string keys;                                    // typed once the reading menu is up
  std::function<bool(PtySession&)> ready_to_stop;      // the moment to stop at
  std::function<bool(const PtySession&)> shows_again;  // the whole screen, after the return
  std::string keys_after;  // typed after the return, on the way to the end
  bool ends_at_key_prompt;
  bool title_pauses = false;  // the titles held as a user sees them; no wait for the menu first
};

void PrintTo(const StopCase& c, std::ostream* out) { *out << c.name; }

void NoSetup(const TempDir&) {}

bool ShowsEntry(const PtySession& s, const std::string& typed) {
  return s.RowText(1) == HeaderText("Lägga in nya historier i filen DET_DU.DAT") &&
         s.RowText(2) == SeparatorText() && s.RowText(3) == "Historia:" + typed &&
         s.cursor_visible() && s.Cursor() == CursorPos{3, 10 + static_cast<int>(typed.size())};
}

// The double line that a title's box begins with.
bool ShowsATitle(const PtySession& s) { return s.ScreenContains("\u2554\u2550\u2550"); }

bool ShowsReportAndKeyPrompt(const PtySession& s) {
  return s.RowText(25) == kKeyPrompt && IsFailureReport(s.RowText(23), "Path/File access error");
}

const StopCase kStopCases[] = {
    {"AtTheReadingMenu", NoSetup, "",
     [](PtySession& s) { return ShowsTexts(s, ReadingMenu()) && WaitsForInput(s.pid()); },
     [](const PtySession& s) { return ShowsTexts(s, ReadingMenu()) && !s.cursor_visible(); }, "0",
     false},
    // In the middle of a line: the typed text and the cursor come back, and the line goes on.
    {"InTheMiddleOfALine", NoSetup, "61abc",
     [](PtySession& s) { return ShowsEntry(s, "abc") && WaitsForInput(s.pid()); },
     [](const PtySession& s) { return ShowsEntry(s, "abc"); },
     // Ctrl-C is a key again: Break, not a kill.
     "d\x03", true},
    // In the key prompt's wait for any key.
    {"AtTheKeyPrompt",
     [](const TempDir& dir) { ASSERT_EQ(mkdir(dir.PathOf("DET_DU.DAT").c_str(), 0755), 0); }, "1",
     [](PtySession& s) { return ShowsReportAndKeyPrompt(s) && WaitsForInput(s.pid()); },
     ShowsReportAndKeyPrompt, "", true},
    // In the pause that holds a title: the pause goes on after the return, and the "0" typed
    // then ends the program once the reading menu is up.
    {"InThePauseOfATitle", NoSetup, "",
     [](PtySession& s) { return ShowsATitle(s) && Pauses(s.pid()); },
     [](const PtySession& s) {
       return (ShowsATitle(s) || ShowsTexts(s, ReadingMenu())) && !s.cursor_visible();
     },
     "0", false, true},
};

class StopTest : public ::testing::TestWithParam<StopCase> {};

TEST_P(StopTest, HandsTheTerminalBackAndShowsEverythingAgainOnReturn) {
  const StopCase& c = GetParam();
  TempDir dir;
  ASSERT_NO_FATAL_FAILURE(c.setup(dir));
  PtyOptions options = JobInTerminal(dir);
  if (c.title_pauses) KeepTitlePauses(options.child);
  PtySession session(options);
  if (!c.title_pauses) {
    ASSERT_TRUE(session.WaitFor([&] { return ShowsTexts(session, ReadingMenu()); }))
        << session.ScreenDump();
  }
  session.Send(c.keys);
  ASSERT_TRUE(session.WaitFor([&] { return c.ready_to_stop(session); })) << session.ScreenDump();

  for (int round = 1; round <= 2; ++round) {
    SCOPED_TRACE("stop " + std::to_string(round));
    ASSERT_EQ(kill(session.pid(), SIGTSTP), 0);
    ASSERT_TRUE(session.WaitFor([&] { return session.Stopped(); })) << "it does not stop";
    // The stopped program has nothing left to send; this reads what it sent before.
    session.WaitFor([] { return false; }, std::chrono::milliseconds(0));
    ExpectTerminalHandedBack(session);
    session.FeedTerminal(kShellMeanwhile);

    ASSERT_EQ(kill(session.pid(), SIGCONT), 0);
    ASSERT_TRUE(session.WaitFor([&] {
      return !session.Stopped() && RawModes(session.CurrentModes()) && c.shows_again(session);
    })) << session.ScreenDump()
        << DescribeModeDifferences(session.initial_modes(), session.CurrentModes());
  }

  session.Send(c.keys_after);
  const ExitStatus status = c.ends_at_key_prompt ? AnswerKeyPrompt(session) : session.WaitExit();
  EXPECT_TRUE(status.ExitedWith(0)) << status;
  ExpectTerminalHandedBack(session);
}

INSTANTIATE_TEST_SUITE_P(JobControl, StopTest, ::testing::ValuesIn(kStopCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Ctrl-Z typed is a key like any other: the line shows its glyph and the program runs on.
TEST(JobControlTest, CtrlZTypedIsAKey) {
  TempDir dir;
  PtySession session(JobInTerminal(dir));
  ASSERT_TRUE(session.WaitFor([&] { return ShowsTexts(session, ReadingMenu()); }));
  session.Send("61a\x1a");
  ASSERT_TRUE(session.WaitFor([&] { return session.RowText(3) == "Historia:a→"; }))
      << session.ScreenDump();
  EXPECT_FALSE(session.Stopped());
  session.Send("\x03");
  EXPECT_TRUE(AnswerKeyPrompt(session).ExitedWith(0));
}

// Without job control (the program leads its session here) the system drops a stop, and no
// return will come: the program must not stop itself, but take the terminal again and go on.
TEST(JobControlTest, AStopTheSystemIgnoresLeavesItRunning) {
  TempDir dir;
  PtySession session(ProgramInTerminal(dir));
  ASSERT_TRUE(session.WaitFor([&] { return AtTheMenuInRawMode(session); })) << session.ScreenDump();
  session.FeedTerminal(kShellMeanwhile);
  ASSERT_EQ(kill(session.pid(), SIGTSTP), 0);
  ASSERT_TRUE(session.WaitFor([&] { return AtTheMenuInRawMode(session); }))
      << session.ScreenDump() << (session.Stopped() ? "stopped" : "");
  ExpectFarewellFromTheMenu(session);
}

// The terminal's keys send signals again once the farewell has handed it back; a Ctrl-C typed
// from that moment to the exit must not end the program by SIGINT. A few runs, as the moment
// is short.
TEST(JobControlTest, CtrlCAfterTheHandBackLeavesTheStatusZero) {
  for (int run = 1; run <= 5; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    TempDir dir;
    PtySession session(ProgramInTerminal(dir));
    ASSERT_TRUE(session.WaitFor([&] { return ShowsTexts(session, ReadingMenu()); }));
    session.Send("0");
    // The hand-back's last bytes: the cursor shown in its normal shape.
    ASSERT_TRUE(session.WaitFor([&] {
      return ShowsTexts(session, ClearedGreyOnBlack()) && session.cursor_visible();
    })) << session.ScreenDump();
    // Catch the modes coming back as soon as they do; nothing more is written to wait on.
    bool signal_keys_back = false;
    const auto deadline = std::chrono::steady_clock::now() + kDefaultTimeout;
    while (!signal_keys_back && std::chrono::steady_clock::now() < deadline && session.Running()) {
      signal_keys_back = (session.CurrentModes().c_lflag & ISIG) != 0;
      if (!signal_keys_back) sched_yield();
    }
    if (signal_keys_back) session.Send("\x03");
    const ExitStatus status = session.WaitExit();
    EXPECT_TRUE(status.ExitedWith(0)) << status;
    ExpectTerminalHandedBack(session);
  }
}

// Stops and returns sent in a burst, the last a return: however they met the program, it runs
// on in raw mode and shows its screen again. Thirty bursts, as most of them end well anyway.
TEST(JobControlTest, ABurstOfStopsEndingInAReturnLeavesItRunning) {
  TempDir dir;
  PtySession session(JobInTerminal(dir));
  ASSERT_TRUE(session.WaitFor([&] { return AtTheMenuInRawMode(session); })) << session.ScreenDump();
  int left_stopped = 0;
  for (int burst = 1; burst <= 30; ++burst) {
    SCOPED_TRACE("burst " + std::to_string(burst));
    session.FeedTerminal(kShellMeanwhile);
    for (int pair = 0; pair < 20; ++pair) {
      ASSERT_EQ(kill(session.pid(), SIGTSTP), 0);
      ASSERT_EQ(kill(session.pid(), SIGCONT), 0);
    }
    if (session.WaitFor([&] { return AtTheMenuInRawMode(session); })) continue;
    ASSERT_TRUE(session.Stopped()) << session.ScreenDump();
    ++left_stopped;
    ASSERT_EQ(kill(session.pid(), SIGCONT), 0);  // so that the next bursts count too
    ASSERT_TRUE(session.WaitFor([&] { return AtTheMenuInRawMode(session); }))
        << session.ScreenDump();
  }
  EXPECT_EQ(left_stopped, 0) << "bursts of 30 that left it stopped";
  ExpectFarewellFromTheMenu(session);
}

// The terminal's own keys, typed while the job stands stopped with the terminal handed back:
// the terminal raises a signal, and the program takes it on its return as the key it was.
struct KeyWhileStoppedCase {
  const char* name;
  std::string keys;  // typed once the reading menu is up
  std::function<bool(PtySession&)> ready_to_stop;
  const char* typed;  // while stopped
  int raised;         // the signal the terminal raises for it
  std::function<bool(PtySession&)> after_return;
  bool ends_at_key_prompt;  // else "0" ends it from the menu
};

void PrintTo(const KeyWhileStoppedCase& c, std::ostream* out) { *out << c.name; }

const KeyWhileStoppedCase kKeysWhileStopped[] = {
    {"CtrlCAtTheMenuIsIgnored", "", AtTheMenuInRawMode, "\x03", SIGINT, AtTheMenuInRawMode, false},
    {"CtrlBackslashAtTheMenuIsIgnored", "", AtTheMenuInRawMode, "\x1c", SIGQUIT, AtTheMenuInRawMode,
     false},
    {"CtrlCInALineIsABreak", "61abc",
     [](PtySession& s) { return ShowsEntry(s, "abc") && WaitsForInput(s.pid()); }, "\x03", SIGINT,
     [](PtySession& s) {
       return s.RowText(3) == "Historia:abc*Break*" && s.ScreenContains(kKeyPrompt);
     },
     true},
};

class KeyWhileStoppedTest : public ::testing::TestWithParam<KeyWhileStoppedCase> {};

TEST_P(KeyWhileStoppedTest, IsTheKeyOnReturn) {
  const KeyWhileStoppedCase& c = GetParam();
  TempDir dir;
  PtySession session(JobInTerminal(dir));
  ASSERT_TRUE(session.WaitFor([&] { return ShowsTexts(session, ReadingMenu()); }))
      << session.ScreenDump();
  session.Send(c.keys);
  ASSERT_TRUE(session.WaitFor([&] { return c.ready_to_stop(session); })) << session.ScreenDump();
  // At a menu the key changes nothing, so it can come twice.
  const int stops = c.ends_at_key_prompt ? 1 : 2;
  for (int stop = 1; stop <= stops; ++stop) {
    SCOPED_TRACE("stop " + std::to_string(stop));
    ASSERT_EQ(kill(session.pid(), SIGTSTP), 0);
    ASSERT_TRUE(session.WaitFor([&] { return session.Stopped(); })) << "it does not stop";
    ASSERT_NE(session.CurrentModes().c_lflag & ISIG, 0u);
    session.Send(c.typed);
    ASSERT_TRUE(session.WaitFor([&] { return SignalPending(session.pid(), c.raised); }))
        << "the terminal raised no signal";
    ASSERT_EQ(kill(session.pid(), SIGCONT), 0);
    ASSERT_TRUE(session.WaitFor([&] { return c.after_return(session); }))
        << session.ScreenDump() << (session.Running() ? "" : session.WaitExit().ToString());
  }
  if (!c.ends_at_key_prompt) {
    ExpectFarewellFromTheMenu(session);
    return;
  }
  const ExitStatus status = AnswerKeyPrompt(session);
  EXPECT_TRUE(status.ExitedWith(0)) << status;
  ExpectTerminalHandedBack(session);
}

INSTANTIATE_TEST_SUITE_P(JobControl, KeyWhileStoppedTest, ::testing::ValuesIn(kKeysWhileStopped),
                         [](const auto& info) { return std::string(info.param.name); });

// Ctrl-C typed the moment the job is continued, before or after the program has taken raw
// mode again: a key at the menu either way, never the end. Thirty returns, as the moment is
// short.
TEST(JobControlTest, CtrlCJustAfterTheReturnIsAKey) {
  TempDir dir;
  PtySession session(JobInTerminal(dir));
  ASSERT_TRUE(session.WaitFor([&] { return AtTheMenuInRawMode(session); })) << session.ScreenDump();
  for (int round = 1; round <= 30; ++round) {
    SCOPED_TRACE("return " + std::to_string(round));
    ASSERT_EQ(kill(session.pid(), SIGTSTP), 0);
    ASSERT_TRUE(session.WaitFor([&] { return session.Stopped(); })) << "it does not stop";
    ASSERT_EQ(kill(session.pid(), SIGCONT), 0);
    session.Send("\x03");
    ASSERT_TRUE(session.WaitFor([&] { return AtTheMenuInRawMode(session); }))
        << session.ScreenDump() << (session.Running() ? "" : session.WaitExit().ToString());
  }
  ExpectFarewellFromTheMenu(session);
}

}  // namespace
}  // namespace fnissare::e2e
