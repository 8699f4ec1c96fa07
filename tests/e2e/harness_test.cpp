// The terminal harness itself, driven by small shell scripts.
#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>
#include <string>

#include "pty_harness.h"
#include "redirected_run.h"
#include "temp_dir.h"

namespace fnissare::e2e {
namespace {

// Checks the helpers that the end-to-end tests stand on, with /bin/sh scripts in place of the
// program. PtySession runs a script on a terminal of its own and keeps both the raw bytes and the
// screen they draw; RunRedirected runs one on files or pipes and returns output, errors and
// status. Scripts run alongside the test, so it waits for a text on the screen before it looks
// further or types. A script that must stay alive meanwhile ends in a read, a wait, a loop or a
// long sleep.
PtyOptions Shell(const std::string& script, int rows = 25, int cols = 80) {
  PtyOptions options;
  options.child.argv = {"/bin/sh", "-c", script};
  options.rows = rows;
  options.cols = cols;
  return options;
}

// Whether a process is gone or only waits to be reaped by someone else.
bool Gone(pid_t pid) {
  // A process that no longer exists has no stat file, so the read fails and counts as gone. The
  // third field is the state, and Z is a process that has ended but is not reaped. Reading by
  // words requires a process name without blanks.
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string id, name, state;
  if (!(stat >> id >> name >> state)) return true;
  return state == "Z";
}

TEST(PtyHarness, ReadsCharactersAndColoursOfCells) {
  // The shell's printf turns the octal escapes into bytes, so \303\245 arrives as the UTF-8 of å.
  // Waiting for the second row, which is written last, means that the first is complete.
  PtySession session(Shell(
      "printf '\\033[31mR\\033[97;44mW\\033[38;2;170;0;0;48;5;6mT\\033[0mD\\033[5mB\\033[0m\\n"
      "Sl\\303\\245 \\302\\257\\n'"));
  ASSERT_TRUE(session.WaitFor([&] { return session.RowText(2) == "Slå ¯"; }))
      << session.ScreenDump();
  EXPECT_EQ(session.RowText(1), "RWTDB");

  struct Expected {
    int col;
    char32_t ch;
    TermColor fg;
    TermColor bg;
    bool blink;
  };
  // Colour 31 is index 1, the bright 97 is index 15, and 170;0;0 is 0xAA0000. Column 4 follows a
  // reset and must have lost the colours before it; column 6 was never written.
  const Expected cells[] = {
      {1, U'R', TermColor::Indexed(1), TermColor::Default(), false},
      {2, U'W', TermColor::Indexed(15), TermColor::Indexed(4), false},
      {3, U'T', TermColor::Rgb(0xAA0000), TermColor::Indexed(6), false},
      {4, U'D', TermColor::Default(), TermColor::Default(), false},
      {5, U'B', TermColor::Default(), TermColor::Default(), true},
      {6, U' ', TermColor::Default(), TermColor::Default(), false},
  };
  for (const Expected& want : cells) {
    SCOPED_TRACE("column " + std::to_string(want.col));
    TermCell cell = session.Cell(1, want.col);
    EXPECT_EQ(cell.ch, want.ch);
    EXPECT_EQ(cell.fg, want.fg);
    EXPECT_EQ(cell.bg, want.bg);
    EXPECT_EQ(cell.blink, want.blink);
  }
  // Columns count characters, not bytes: å takes two bytes but one column, which puts ¯ in the
  // fifth.
  EXPECT_EQ(session.Cell(2, 3).ch, U'å');
  EXPECT_EQ(session.Cell(2, 5).ch, U'\u00AF');
}

TEST(PtyHarness, FollowsTheCursorItsVisibilityAndShape) {
  // The first read holds the script in its hidden state until the test has looked, and the second
  // keeps it running after the cursor is back.
  PtySession session(Shell(
      "printf '\\033[5;10H\\033[?25l\\033[4 q'; read line; printf '\\033[?25h\\033[0 q'; read l"));
  ASSERT_TRUE(session.WaitFor([&] { return !session.cursor_visible(); })) << session.ScreenDump();
  EXPECT_EQ(session.Cursor(), (CursorPos{5, 10}));
  EXPECT_EQ(session.cursor_shape(), VTERM_PROP_CURSORSHAPE_UNDERLINE);

  // The carriage return reaches the script as a line end, which is what finishes its read.
  session.Send("go\r");
  ASSERT_TRUE(session.WaitFor([&] { return session.cursor_visible(); })) << session.ScreenDump();
  EXPECT_EQ(session.cursor_shape(), VTERM_PROP_CURSORSHAPE_BLOCK);
  // The raw bytes still hold the sequence that hid the cursor, although the screen has moved on.
  EXPECT_NE(session.raw_output().find("\x1b[?25l"), std::string::npos);
}

TEST(PtyHarness, ReportsHowTheProgramEnded) {
  struct Case {
    const char* script;
    bool exited;
    int code;
    int signal;
  };
  // A script that exits has signal 0, and one ended by a signal has code -1, so the two cannot be
  // mixed up. In the last row the shell kills itself.
  const Case cases[] = {
      {"exit 0", true, 0, 0},
      {"exit 3", true, 3, 0},
      {"kill -TERM $$", false, -1, SIGTERM},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    PtySession session(Shell(c.script));
    ExitStatus status = session.WaitExit();
    EXPECT_EQ(status.exited, c.exited) << status;
    EXPECT_EQ(status.code, c.code) << status;
    EXPECT_EQ(status.signal, c.signal) << status;
    EXPECT_FALSE(status.timed_out);
    EXPECT_FALSE(session.Running());
  }
}

TEST(PtyHarness, KillsAProgramThatDoesNotEndInTime) {
  // With exec the sleep is the child itself and not a process under a shell. It would last 100
  // seconds against a limit of 300 milliseconds.
  PtySession session(Shell("exec sleep 100"));
  ExitStatus status = session.WaitExit(std::chrono::milliseconds(300));
  EXPECT_TRUE(status.timed_out);
  EXPECT_EQ(status.signal, SIGKILL) << status;
}

TEST(PtyHarness, WaitForGivesUpWhenTheProgramHasEnded) {
  PtySession session(Shell("echo done"));
  // The condition can never hold, so the wait has to end because the script did. What it printed
  // is still on the screen afterwards, and its status can still be fetched.
  EXPECT_FALSE(session.WaitFor([] { return false; }));
  EXPECT_EQ(session.RowText(1), "done");
  EXPECT_TRUE(session.WaitExit().ExitedWith(0));
}

TEST(PtyHarness, KillsTheWholeProcessGroupWhenTheSessionEnds) {
  pid_t child = 0;
  pid_t grandchild = 0;
  {
    // The script prints the number of its background sleep and waits for it. The inner block makes
    // the session end while both processes would otherwise live on.
    PtySession session(Shell("sleep 100 & echo $!; wait"));
    ASSERT_TRUE(session.WaitFor([&] { return !session.RowText(1).empty(); }));
    child = session.pid();
    grandchild = std::stoi(session.RowText(1));
    // Without this the checks below could pass for processes that had ended by themselves.
    ASSERT_TRUE(session.Running());
  }
  EXPECT_TRUE(Gone(child));
  // The grandchild is killed at once, but reaping it is up to whoever adopted it.
  EXPECT_TRUE(Eventually([&] { return Gone(grandchild); }));
}

TEST(PtyHarness, GivesTheProgramATerminalOfTheAskedSize) {
  // stty prints rows before columns, and the two differ from each other and from the defaults 25
  // and 80, so neither a swap nor an ignored size would pass.
  PtySession session(Shell("stty size; tty >/dev/null && echo tty", 30, 100));
  ASSERT_TRUE(session.WaitFor([&] { return session.RowText(2) == "tty"; })) << session.ScreenDump();
  EXPECT_EQ(session.RowText(1), "30 100");
}

TEST(PtyHarness, ResizeReachesTheProgramAsASignal) {
  // The shell runs a trap when its current command has ended, so short sleeps keep the answer
  // quick. "ready" is printed after the trap is set; a resize before that would go unnoticed.
  PtySession session(Shell("trap 'stty size' WINCH; echo ready; while :; do sleep 0.05; done"));
  ASSERT_TRUE(session.WaitFor([&] { return session.RowText(1) == "ready"; }));
  session.Resize(30, 100);
  EXPECT_TRUE(session.WaitFor([&] { return session.ScreenContains("30 100"); }))
      << session.ScreenDump();
  EXPECT_EQ(session.rows(), 30);
  EXPECT_EQ(session.cols(), 100);
}

TEST(PtyHarness, FeedTerminalChangesOnlyTheEmulator) {
  PtySession session(Shell("echo hello; read line"));
  ASSERT_TRUE(session.WaitFor([&] { return session.RowText(1) == "hello"; }));
  const size_t received = session.raw_output().size();
  // Clears the screen without the script's doing. The row is empty at once, with no wait, and the
  // count of received bytes stays the same.
  session.FeedTerminal("\x1b[2J");
  EXPECT_EQ(session.RowText(1), "");
  EXPECT_EQ(session.raw_output().size(), received);
}

TEST(PtyHarness, NamesTheTerminalInTheEnvironment) {
  struct Case {
    std::optional<std::string> colorterm;
    const char* shown;
  };
  const Case cases[] = {{std::nullopt, "xterm-256color/unset"},
                        {"truecolor", "xterm-256color/truecolor"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown);
    // "${COLORTERM-unset}" gives "unset" only when the variable does not exist; an empty one would
    // show as nothing. The first case thus shows that none is set unless a test asks for it.
    PtyOptions options = Shell("echo \"$TERM/${COLORTERM-unset}\"");
    if (c.colorterm) options.child.env["COLORTERM"] = c.colorterm;
    PtySession session(options);
    EXPECT_TRUE(session.WaitFor([&] { return session.RowText(1) == c.shown; }))
        << session.ScreenDump();
  }
}

TEST(PtyHarness, LetsTheProgramSkipItsTitlePausesUnlessATestKeepsThem) {
  for (const bool keep : {false, true}) {
    SCOPED_TRACE(keep ? "kept" : "skipped");
    // The script shows the variable's value or "unset". The harness sets it to 1 by default, and
    // KeepTitlePauses takes it away.
    PtyOptions options = Shell("echo \"${" + std::string(kSkipTitlePauses) + "-unset}\"");
    if (keep) KeepTitlePauses(options.child);
    PtySession session(options);
    EXPECT_TRUE(session.WaitFor([&] { return session.RowText(1) == (keep ? "unset" : "1"); }))
        << session.ScreenDump();
  }
}

TEST(PtyHarness, ShowsTheModesTheProgramLeftBehind) {
  // The modes are read after the script has ended, as a program leaves them to the shell that
  // started it. Raw mode clears ICANON and OPOST, and -echo clears ECHO.
  PtySession changed(Shell("stty raw -echo"));
  ASSERT_TRUE(changed.WaitExit().ExitedWith(0));
  const std::string differences =
      DescribeModeDifferences(changed.initial_modes(), changed.CurrentModes());
  EXPECT_NE(differences.find("ICANON"), std::string::npos) << differences;
  EXPECT_NE(differences.find("ECHO"), std::string::npos) << differences;
  EXPECT_NE(differences.find("OPOST"), std::string::npos) << differences;

  // stty -g prints the modes in a form that stty reads back, so the second script ends where it
  // began and the description is empty.
  PtySession restored(Shell("saved=$(stty -g); stty raw -echo; stty \"$saved\""));
  ASSERT_TRUE(restored.WaitExit().ExitedWith(0));
  EXPECT_EQ(DescribeModeDifferences(restored.initial_modes(), restored.CurrentModes()), "");
}

TEST(PtyHarness, AnswersTheProgramsQuestionsToTheTerminal) {
  // A status report request; the answer comes back as input.
  PtySession session(Shell("stty raw -echo; printf '\\033[5n'; od -An -tx1 -N4"));
  EXPECT_TRUE(session.WaitFor([&] { return session.ScreenContains("1b 5b 30 6e"); }))
      << session.ScreenDump();
}

TEST(PtyHarness, KnowsWhenTheProgramHasTakenWhatWasTyped) {
  PtySession reader(Shell("stty raw -echo; echo ready; read -r line; echo \"took $line\""));
  ASSERT_TRUE(reader.WaitFor([&] { return reader.RowText(1) == "ready"; }));
  // Raw mode passes keys on unchanged, so the line end is sent as "\n" itself.
  EXPECT_TRUE(reader.SendAndWaitTaken("abc\n"));
  EXPECT_TRUE(reader.WaitFor([&] { return reader.ScreenContains("took abc"); }))
      << reader.ScreenDump();

  PtySession sleeper(Shell("stty raw -echo; echo ready; sleep 100"));
  ASSERT_TRUE(sleeper.WaitFor([&] { return sleeper.RowText(1) == "ready"; }));
  // The sleep never reads, so the key stays waiting and the call gives up after 300 milliseconds.
  EXPECT_FALSE(sleeper.SendAndWaitTaken("x", std::chrono::milliseconds(300)));
}

TEST(PtyHarness, TakesStandardInputFromAFile) {
  TempDir dir;
  dir.WriteFile("input", "hello");
  // The last echo runs only if input is not a terminal and output is one. The file has no line
  // end, so both texts share the first row.
  PtyOptions options = Shell("cat; [ -t 0 ] || [ ! -t 1 ] || echo ' on tty'");
  options.stdin_path = dir.PathOf("input");
  PtySession session(options);
  EXPECT_TRUE(session.WaitFor([&] { return session.RowText(1) == "hello on tty"; }))
      << session.ScreenDump();
  EXPECT_TRUE(session.WaitExit().ExitedWith(0));
}

TEST(RedirectedRun, CollectsOutputErrorsAndStatusOverFilesAndPipes) {
  for (Channel input : {Channel::kFile, Channel::kPipe}) {
    for (Channel output : {Channel::kFile, Channel::kPipe}) {
      SCOPED_TRACE(std::string(input == Channel::kFile ? "file" : "pipe") + " to " +
                   (output == Channel::kFile ? "file" : "pipe"));
      TempDir dir;
      RedirectedOptions options;
      // One script shows several things at once: cat returns the input, pwd the working folder,
      // and "notty" appears only if neither input nor output is a terminal. Status 4 cannot be
      // taken for an ordinary success or failure.
      options.child.argv = {"/bin/sh", "-c",
                            "cat; pwd; echo err >&2; [ -t 0 ] || [ -t 1 ] || echo notty; exit 4"};
      options.child.working_dir = dir.path();
      options.input = "abc\n";
      options.input_channel = input;
      options.output_channel = output;
      RedirectedResult result = RunRedirected(options);
      EXPECT_TRUE(result.status.ExitedWith(4)) << result.status;
      EXPECT_EQ(result.output, "abc\n" + dir.path() + "\nnotty\n");
      EXPECT_EQ(result.errors, "err\n");
    }
  }
}

TEST(RedirectedRun, HasNoControllingTerminal) {
  RedirectedOptions options;
  // Opening /dev/tty fails for a process without a controlling terminal. The parentheses confine a
  // failed redirection to a subshell, so the script goes on to print "none".
  options.child.argv = {"/bin/sh", "-c",
                        "if (: </dev/tty) 2>/dev/null; then echo tty; else echo none; fi"};
  RedirectedResult result = RunRedirected(options);
  EXPECT_TRUE(result.status.ExitedWith(0)) << result.status;
  EXPECT_EQ(result.output, "none\n");
}

TEST(RedirectedRun, SurvivesAChildThatLeavesItsInputUnread) {
  RedirectedOptions options;
  options.child.argv = {"/bin/sh", "-c", "exit 0"};
  // One mebibyte is more than a pipe holds by default, so writing is still under way when the
  // child ends. The broken pipe must neither stop the test nor change the child's status.
  options.input = std::string(1 << 20, 'x');
  options.input_channel = Channel::kPipe;
  EXPECT_TRUE(RunRedirected(options).status.ExitedWith(0));
}

// A signal the command names is ignored from the start, whatever the test's own dispositions;
// the others end the child as they would.
TEST(RedirectedRun, StartsTheChildWithTheSignalsItIsToIgnoreIgnored) {
  // The shell sends itself two signals in turn. Unshielded it ends at SIGINT; with SIGINT ignored
  // it gets as far as SIGHUP. The echo is not reached in either case, so the signal tells how far
  // it came.
  const std::string script = "kill -INT $$; kill -HUP $$; echo went on";
  for (const bool shielded : {false, true}) {
    SCOPED_TRACE(shielded ? "ignored" : "not ignored");
    RedirectedOptions options;
    options.child.argv = {"/bin/sh", "-c", script};
    if (shielded) options.child.ignored_signals = {SIGINT};
    const RedirectedResult result = RunRedirected(options);
    EXPECT_FALSE(result.status.exited) << result.status;
    EXPECT_EQ(result.status.signal, shielded ? SIGHUP : SIGINT) << result.status;
  }
}

TEST(RedirectedRun, KillsAChildThatDoesNotEndInTime) {
  RedirectedOptions options;
  options.child.argv = {"/bin/sh", "-c", "exec sleep 100"};
  // Far below the 100 seconds of the sleep, so the run can end only by being killed.
  options.timeout = std::chrono::milliseconds(300);
  RedirectedResult result = RunRedirected(options);
  EXPECT_TRUE(result.status.timed_out);
  EXPECT_EQ(result.status.signal, SIGKILL) << result.status;
}

}  // namespace
}  // namespace fnissare::e2e
