#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <string_view>

#include "terminal/keyboard.h"
#include "terminal/terminal.h"

namespace fnissare {
namespace {

// A pseudo-terminal whose slave side is raw, as the program keeps its terminal, and its keys.
struct RawPty {
  RawPty() {
    EXPECT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    raw.emplace(slave, slave, "");
    EXPECT_TRUE(raw->active());
    keys.emplace(slave);
  }
  ~RawPty() {
    keys.reset();
    raw.reset();
    close(master);
    close(slave);
  }
  void Type(std::string_view bytes) const {
    EXPECT_EQ(write(master, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }

  int master = -1;
  int slave = -1;
  std::optional<RawTerminal> raw;
  std::optional<TerminalKeys> keys;
};

// A resize or a return from a stop that comes while the program draws, not while it waits,
// must still repaint: the wait that follows has no poll left for the signal to interrupt. It
// returns why it woke before the key.
class SignalWhileDrawingTest : public testing::TestWithParam<int> {};

TEST_P(SignalWhileDrawingTest, WakesTheNextWaitOnce) {
  RawPty pty;
  TerminalKeys& keys = *pty.keys;
  raise(GetParam());  // handled at once: the program is not in a wait
  pty.Type("x");
  const Woken woken = keys.Wait();
  EXPECT_EQ(woken.reason, GetParam() == SIGWINCH ? WakeReason::kResized : WakeReason::kResumed);
  EXPECT_FALSE(woken.key.has_value());
  const std::optional<Key> key = keys.Wait().key;
  ASSERT_TRUE(key.has_value());
  EXPECT_EQ(*key, Key::Char('x'));
  pty.Type("y");
  EXPECT_EQ(keys.Wait().key, Key::Char('y')) << "one signal, one wake";
}

INSTANTIATE_TEST_SUITE_P(Signals, SignalWhileDrawingTest, testing::Values(SIGWINCH, SIGCONT),
                         [](const testing::TestParamInfo<int>& info) {
                           return std::string(info.param == SIGWINCH ? "Resize" : "Continue");
                         });

// KeyWaiting never waits: not for the rest of a sequence, whose Esc the next wait settles, and
// not past a signal, which the next wait serves before the key that came with it.
TEST(TerminalKeysTest, KeyWaitingNeverWaitsAndLeavesSignalsToTheWait) {
  RawPty pty;
  TerminalKeys& keys = *pty.keys;
  const auto typed = [&pty](std::string_view bytes) {
    pty.Type(bytes);
    usleep(20'000);  // well inside the wait that settles a lone Esc
  };
  EXPECT_FALSE(keys.KeyWaiting());
  typed("\x1b");
  EXPECT_FALSE(keys.KeyWaiting()) << "a lone Esc is not yet a key";
  EXPECT_EQ(keys.Wait().key, Key::Char(27));
  typed("\r\x1b[A");
  EXPECT_TRUE(keys.KeyWaiting());
  EXPECT_EQ(keys.Wait().key, Key::Char('\r'));
  EXPECT_TRUE(keys.KeyWaiting());
  EXPECT_EQ(keys.Wait().key, Key::Named(KeyName::kUp));
  raise(SIGWINCH);
  typed("x");
  EXPECT_FALSE(keys.KeyWaiting());
  EXPECT_EQ(keys.Wait().reason, WakeReason::kResized);
  EXPECT_TRUE(keys.KeyWaiting());
  EXPECT_EQ(keys.Wait().key, Key::Char('x'));
}

// Input that ends inside a sequence ends the keys; the wait does not try the rest for ever.
TEST(TerminalKeysTest, InputEndingInsideASequenceEndsTheWait) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  TerminalKeys keys(fds[0]);
  ASSERT_EQ(write(fds[1], "\x1b[", 2), 2);
  close(fds[1]);
  EXPECT_FALSE(keys.KeyWaiting());
  Woken woken = keys.Wait();
  while (woken.reason == WakeReason::kKey) woken = keys.Wait();
  EXPECT_EQ(woken.reason, WakeReason::kEnded);
  close(fds[0]);
}

}  // namespace
}  // namespace fnissare
