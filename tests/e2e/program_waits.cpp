/*
 * Tells what a child process is doing from the system call the kernel says it is blocked in, and
 * checks what it leaves on the terminal. The waits poll through PtySession, which keeps reading
 * the program's output while a condition is tested. A key is sent only once the prompt is on the
 * screen and the process is blocked for input. The final checks compare both the emulator's state
 * and the raw bytes, since either alone can miss something.
 */
#include "program_waits.h"

#include <sys/syscall.h>

#include <fstream>
#include <regex>
#include <string>

namespace fnissare::e2e {
namespace {

// The number of the system call the process is blocked in; -1 while it runs.
long BlockedIn(pid_t pid) {
  // The first word of this file is the call's number, or "running". A file that cannot be opened
  // or read gives -1 too, so a process that is gone counts as neither waiting nor pausing.
  std::ifstream in("/proc/" + std::to_string(pid) + "/syscall");
  std::string first;
  if (!(in >> first) || first == "running") return -1;
  try {
    return std::stol(first);
  } catch (const std::exception&) {
    return -1;
  }
}

// The last cursor visibility the program asked for, by the bytes it sent.
bool LastAskedCursorVisible(const std::string& raw) {
  // The later sequence wins: hidden at byte 10 and shown at byte 50 gives true. If the program
  // never sent the show sequence the result is false, even though the cursor may be visible.
  const size_t shown = raw.rfind("\x1b[?25h");
  const size_t hidden = raw.rfind("\x1b[?25l");
  return shown != std::string::npos && (hidden == std::string::npos || hidden < shown);
}

constexpr std::string_view kKeyPrompt = "Hit any key to return to system";

}  // namespace

bool WaitsForInput(pid_t pid) {
  switch (BlockedIn(pid)) {
    case SYS_read:
    case SYS_poll:
    case SYS_select:
    case SYS_pselect6:
      return true;
    default:
      return false;
  }
}

bool Pauses(pid_t pid) {
  // Read once, so that the three comparisons look at the same moment.
  const long call = BlockedIn(pid);
  return call == SYS_nanosleep || call == SYS_clock_nanosleep || call == SYS_ppoll;
}

::testing::AssertionResult WaitForRow(PtySession& session, int row, std::string_view text) {
  if (session.WaitFor([&] { return session.RowText(row) == text; })) {
    return ::testing::AssertionSuccess();
  }
  // WaitExit is reached only when Running() has already stored the status, so building the message
  // does not wait for a live program.
  return ::testing::AssertionFailure()
         << "row " << row << " does not show \"" << text << "\" ("
         << (session.Running() ? "still running" : session.WaitExit().ToString()) << ")\n"
         << session.ScreenDump();
}

ExitStatus AnswerKeyPrompt(PtySession& session, std::string_view key) {
  // The text alone is not enough: it can be on the screen while the program still sleeps in ppoll,
  // which WaitsForInput does not count.
  const bool waiting = session.WaitFor(
      [&] { return session.ScreenContains(kKeyPrompt) && WaitsForInput(session.pid()); });
  EXPECT_TRUE(waiting) << "no key prompt\n" << session.ScreenDump();
  // Without a prompt no key is sent, but the end is still awaited, and WaitExit kills the program
  // at its timeout.
  if (waiting) session.Send(key);
  return session.WaitExit();
}

void ExpectTerminalHandedBack(const PtySession& session) {
  EXPECT_EQ(DescribeModeDifferences(session.initial_modes(), session.CurrentModes()), "");
  EXPECT_TRUE(session.cursor_visible()) << "the cursor is left hidden";
  EXPECT_TRUE(LastAskedCursorVisible(session.raw_output()));
  EXPECT_EQ(session.cursor_shape(), VTERM_PROP_CURSORSHAPE_BLOCK)
      << "the cursor is not in its normal shape";
  EXPECT_NE(session.raw_output().rfind("\x1b[0 q"), std::string::npos)
      << "the cursor's shape is not set back";
  EXPECT_FALSE(session.alt_screen_used());
  // The shell's prompt comes where the cursor is: not on blanks in the program's colours.
  const CursorPos cursor = session.Cursor();
  for (int col = cursor.col; col <= session.cols(); ++col) {
    const TermCell cell = session.Cell(cursor.row, col);
    if (cell.ch != U' ') continue;
    EXPECT_EQ(cell.bg, TermColor::Default()) << "row " << cursor.row << ", column " << col;
    // One wrong cell is enough; going on would repeat the failure for each column up to the edge.
    if (cell.bg != TermColor::Default()) break;
  }
  for (const char* alternate : {"\x1b[?1049h", "\x1b[?1047h", "\x1b[?47h"}) {
    EXPECT_EQ(session.raw_output().find(alternate), std::string::npos) << "alternate screen";
  }
}

bool IsFailureReport(std::string_view line, std::string_view message) {
  static const std::regex kTail(" in module FNISSARE at address [0-9A-F]{4}:[0-9A-F]{4}");
  // The prefix test comes first, so the iterator below stays inside the line. The whole rest must
  // match, as in " in module FNISSARE at address 0001:00AF".
  return line.starts_with(message) &&
         std::regex_match(line.begin() + static_cast<std::ptrdiff_t>(message.size()), line.end(),
                          kTail);
}

}  // namespace fnissare::e2e
