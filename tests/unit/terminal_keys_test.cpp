#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <unistd.h>

#include <optional>

#include "console/keyboard.h"
#include "console/terminal.h"

namespace fnissare {
namespace {

// A resize that comes while the program draws, not while it waits, must still repaint: the
// wait that follows has no poll left for the signal to interrupt.
TEST(TerminalKeysTest, AResizeWhileDrawingWakesTheNextWait) {
  int master = -1;
  int slave = -1;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  {
    RawTerminal raw(slave, slave, "");
    ASSERT_TRUE(raw.active());
    int wakes = 0;
    TerminalKeys keys(slave, [&wakes] { ++wakes; });
    raise(SIGWINCH);  // handled at once: the program is not in a wait
    ASSERT_EQ(write(master, "x", 1), 1);
    const std::optional<Key> key = keys.Wait();
    ASSERT_TRUE(key.has_value());
    EXPECT_EQ(*key, Key::Char('x'));
    EXPECT_EQ(wakes, 1);
    ASSERT_EQ(write(master, "y", 1), 1);
    keys.Wait();
    EXPECT_EQ(wakes, 1) << "one resize, one repaint";
  }
  close(master);
  close(slave);
}

}  // namespace
}  // namespace fnissare
