// What the program under test is doing, read from outside, and what its end leaves behind.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <string_view>

#include "pty_harness.h"

namespace fnissare::e2e {

// Whether the process is blocked waiting for input (poll, select or read) at this moment.
bool WaitsForInput(pid_t pid);

// Whether the process is asleep in a timed pause at this moment: the program pauses in ppoll,
// beside the wake-ups of its signals, and waits for keys in poll.
bool Pauses(pid_t pid);

// Waits until `row` shows `text` (UTF-8, trailing blanks left out).
::testing::AssertionResult WaitForRow(PtySession& session, int row, std::string_view text);

// Answers "Hit any key to return to system": waits until the program, past its pause, waits
// for the key, presses `key` and waits for the end.
ExitStatus AnswerKeyPrompt(PtySession& session, std::string_view key = "x");

// What every end leaves in the terminal: its modes as found, the cursor shown in its normal
// shape, no alternate screen ever used, and the blanks after the cursor, where the shell's
// prompt comes, in the terminal's default colours.
void ExpectTerminalHandedBack(const PtySession& session);

// A failure report line: the message, the module and a place of four and four upper-case
// hexadecimal digits, nothing else.
bool IsFailureReport(std::string_view line, std::string_view message);

}  // namespace fnissare::e2e
