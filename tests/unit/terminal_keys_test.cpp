#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <unistd.h>

#include <optional>
#include <string>

#include "terminal/keyboard.h"
#include "terminal/terminal.h"

namespace fnissare {
namespace {

// A resize or a return from a stop that comes while the program draws, not while it waits,
// must still repaint: the wait that follows has no poll left for the signal to interrupt. It
// returns why it woke before the key.
class SignalWhileDrawingTest : public testing::TestWithParam<int> {};

TEST_P(SignalWhileDrawingTest, WakesTheNextWaitOnce) {
  int master = -1;
  int slave = -1;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  {
    RawTerminal raw(slave, slave, "");
    ASSERT_TRUE(raw.active());
    TerminalKeys keys(slave);
    raise(GetParam());  // handled at once: the program is not in a wait
    ASSERT_EQ(write(master, "x", 1), 1);
    const Woken woken = keys.Wait();
    EXPECT_EQ(woken.reason, GetParam() == SIGWINCH ? WakeReason::kResized : WakeReason::kResumed);
    EXPECT_FALSE(woken.key.has_value());
    const std::optional<Key> key = keys.Wait().key;
    ASSERT_TRUE(key.has_value());
    EXPECT_EQ(*key, Key::Char('x'));
    ASSERT_EQ(write(master, "y", 1), 1);
    EXPECT_EQ(keys.Wait().key, Key::Char('y')) << "one signal, one wake";
  }
  close(master);
  close(slave);
}

INSTANTIATE_TEST_SUITE_P(Signals, SignalWhileDrawingTest, testing::Values(SIGWINCH, SIGCONT),
                         [](const testing::TestParamInfo<int>& info) {
                           return std::string(info.param == SIGWINCH ? "Resize" : "Continue");
                         });

}  // namespace
}  // namespace fnissare
