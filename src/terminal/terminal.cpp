#include "terminal/terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/signalfd.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace fnissare {
namespace {

// State the signal handlers read; plain data so the handlers stay async-signal-safe.
struct SavedTerminal {
  int in_fd = -1;
  int out_fd = -1;
  termios modes{};
  termios raw_modes{};
  volatile sig_atomic_t raw = 0;
};
SavedTerminal g_saved;
volatile sig_atomic_t g_resized = 0;
volatile sig_atomic_t g_hung_up = 0;
// Set by a return that the key wait has yet to serve by taking raw mode and showing the whole
// screen again.
volatile sig_atomic_t g_continued = 0;
// From the hand-back for a stop until raw mode is back, the terminal's signal keys are on: a
// Ctrl-C or Ctrl-\ typed meanwhile reaches us as a signal, and is kept here as the key it was.
volatile sig_atomic_t g_handed_back = 0;
volatile sig_atomic_t g_typed_ctrl_c = 0;
volatile sig_atomic_t g_typed_ctrl_backslash = 0;
// SIGTSTP stays blocked, so that a stop waits undelivered until a wait serves it, and a
// return sent meanwhile drops it in the kernel; a handler that had taken the stop could not
// tell whether a return came before it stopped. This descriptor turns readable while a stop
// waits.
int g_stop_fd = -1;
// A byte in this pipe wakes a key wait that began just after a resize or a return from a stop,
// which a flag alone would leave asleep until the next key.
int g_wake[2] = {-1, -1};

void Wake() {
  if (g_wake[1] < 0) return;
  const int saved_errno = errno;
  [[maybe_unused]] ssize_t n = write(g_wake[1], "", 1);
  errno = saved_errno;
}

void OpenWakePipe() {
  if (g_wake[0] >= 0 || pipe2(g_wake, O_CLOEXEC | O_NONBLOCK) == 0) return;
  g_wake[0] = g_wake[1] = -1;
}

// What the terminal is sent when a signal takes it from the program, set once at start.
char g_hand_back[256];
size_t g_hand_back_size = 0;

void RestoreModes() {
  if (!g_saved.raw) return;
  tcsetattr(g_saved.in_fd, TCSANOW, &g_saved.modes);
  g_saved.raw = 0;
}

// Colours, cursor and modes as the terminal had them, while the program keeps its own state.
void HandBack() {
  // Only a terminal gets escape sequences; a redirected output stays a plain stream.
  if (g_saved.out_fd >= 0 && g_hand_back_size > 0) {
    [[maybe_unused]] ssize_t n = write(g_saved.out_fd, g_hand_back, g_hand_back_size);
  }
  tcsetattr(g_saved.in_fd, TCSANOW, &g_saved.modes);
}

void OnEndSignal(int sig) {
  if (g_saved.raw) {
    HandBack();
    g_saved.raw = 0;
  }
  signal(sig, SIG_DFL);
  raise(sig);
}

// SIGINT and SIGQUIT: while the terminal is handed back for a stop they are the user's Ctrl-C
// and Ctrl-\, which raw mode would have delivered as keys; otherwise an end. One the terminal
// raised (SI_KERNEL) is such a key even once raw mode is back: the terminal decides on the key
// before it sends the signal, and a return can take raw mode in between.
void OnSignalKey(int sig, siginfo_t* info, void*) {
  const bool raised_in_raw_mode = g_saved.raw && info->si_code == SI_KERNEL;
  if (!g_handed_back && !raised_in_raw_mode) {
    OnEndSignal(sig);
    return;
  }
  if (sig == SIGINT) {
    g_typed_ctrl_c = 1;
  } else {
    g_typed_ctrl_backslash = 1;
  }
  Wake();
}

void OnResize(int) {
  g_resized = 1;
  Wake();
}

void Install(int sig, void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: a key wait must wake up to repaint
  sigaction(sig, &action, nullptr);
}

void Install(int sig, void (*handler)(int, siginfo_t*, void*)) {
  struct sigaction action {};
  action.sa_sigaction = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_SIGINFO;
  sigaction(sig, &action, nullptr);
}

// A return from a stop, ours or a SIGSTOP. Whoever had the terminal meanwhile may have set its
// modes, so it counts as handed back until the key wait takes raw mode again.
void OnContinue(int) {
  if (!g_saved.raw) return;
  g_handed_back = 1;
  g_continued = 1;
  Wake();
}

sigset_t StopSet() {
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTSTP);
  return stop;
}

bool StopPending() {
  sigset_t pending;
  return sigpending(&pending) == 0 && sigismember(&pending, SIGTSTP) == 1;
}

// The terminal went away: the key wait sees its input ended and the program ends quietly.
void OnHangup(int) { g_hung_up = 1; }

}  // namespace

bool IsTerminal(int fd) { return isatty(fd) == 1; }

TerminalSize QueryTerminalSize(int fd, TerminalSize fallback) {
  winsize ws{};
  if (ioctl(fd, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0) {
    return TerminalSize{ws.ws_row, ws.ws_col};
  }
  return fallback;
}

RawTerminal::RawTerminal(int in_fd, int out_fd, std::string_view hand_back) {
  g_hand_back_size = std::min(hand_back.size(), sizeof g_hand_back);
  std::memcpy(g_hand_back, hand_back.data(), g_hand_back_size);
  if (tcgetattr(in_fd, &g_saved.modes) != 0) return;
  g_saved.in_fd = in_fd;
  g_saved.out_fd = isatty(out_fd) == 1 ? out_fd : -1;
  termios raw = g_saved.modes;
  // No echo, no line editing, no signal keys, no flow control: Ctrl-C, Ctrl-S, Ctrl-Q and
  // Ctrl-Z arrive as keys, Enter as 13.
  raw.c_iflag &= ~static_cast<tcflag_t>(BRKINT | ICRNL | INLCR | IGNCR | INPCK | ISTRIP | IXON |
                                        IXOFF | IXANY);
  raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  raw.c_cflag |= CS8;
  raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | IEXTEN | ISIG);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  g_saved.raw_modes = raw;
  OpenWakePipe();
  Install(SIGTERM, OnEndSignal);
  Install(SIGHUP, OnHangup);
  Install(SIGINT, OnSignalKey);
  Install(SIGQUIT, OnSignalKey);
  Install(SIGWINCH, OnResize);
  Install(SIGCONT, OnContinue);
  signal(SIGPIPE, SIG_IGN);
  // The stop signal is blocked before raw mode begins, so no stop can find the terminal raw and
  // not handed back.
  const sigset_t stop = StopSet();
  signal(SIGTSTP, SIG_DFL);
  sigprocmask(SIG_BLOCK, &stop, nullptr);
  if (g_stop_fd < 0) g_stop_fd = signalfd(-1, &stop, SFD_NONBLOCK | SFD_CLOEXEC);
  // TCSANOW, not a flush: keys typed while the program starts are type-ahead, not lost.
  if (tcsetattr(in_fd, TCSANOW, &raw) != 0) {
    sigprocmask(SIG_UNBLOCK, &stop, nullptr);
    return;
  }
  g_saved.raw = 1;
  active_ = true;
}

RawTerminal::~RawTerminal() { Restore(); }

void RawTerminal::Restore() {
  if (!active_) return;
  // From here the terminal's keys send signals again; the program is on its way to its own end
  // with status 0, and none of them may turn that into a kill or a stop.
  sigset_t keys;
  sigemptyset(&keys);
  sigaddset(&keys, SIGINT);
  sigaddset(&keys, SIGQUIT);
  sigaddset(&keys, SIGTSTP);
  sigprocmask(SIG_BLOCK, &keys, nullptr);
  RestoreModes();
  active_ = false;
}

bool HangupReceived() { return g_hung_up != 0; }

int WakeFd() { return g_wake[0]; }

int StopFd() { return g_saved.raw ? g_stop_fd : -1; }

bool SleepUnlessWoken(std::chrono::nanoseconds length) {
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(length);
  const timespec timeout{static_cast<time_t>(seconds.count()),
                         static_cast<long>((length - seconds).count())};
  pollfd pfds[2] = {{g_wake[0], POLLIN, 0}, {StopFd(), POLLIN, 0}};
  const int ready = ppoll(pfds, 2, &timeout, nullptr);
  if (ready == 0 || (ready < 0 && errno != EINTR)) return false;
  DrainWake();
  return true;
}

bool ServeStopAndReturn() {
  if (!g_saved.raw) return false;
  bool stopped = false;
  while (StopPending()) {
    if (!stopped) {
      g_handed_back = 1;
      HandBack();
      stopped = true;
    }
    // Unblocking the stop for a moment lets it act as it would without us: the process stands
    // here until a return, or goes on at once where the system ignores stops (no job control).
    const sigset_t stop = StopSet();
    sigprocmask(SIG_UNBLOCK, &stop, nullptr);
    sigprocmask(SIG_BLOCK, &stop, nullptr);
  }
  if (!stopped && !g_continued) return false;
  g_continued = 0;
  // The handed-back flag is cleared only once the terminal is raw again, so a Ctrl-C the
  // terminal raised after that still counts as a typed key.
  tcsetattr(g_saved.in_fd, TCSANOW, &g_saved.raw_modes);
  g_handed_back = 0;
  // The return's own wake-up is served here; what else woke the wait keeps its flag.
  DrainWake();
  return true;
}

std::string TakeKeysTypedWhileHandedBack() {
  std::string keys;
  if (g_typed_ctrl_c) {
    g_typed_ctrl_c = 0;
    keys += '\x03';
  }
  if (g_typed_ctrl_backslash) {
    g_typed_ctrl_backslash = 0;
    keys += '\x1c';
  }
  return keys;
}

void DrainWake() {
  if (g_wake[0] < 0) return;
  char bytes[64];
  while (read(g_wake[0], bytes, sizeof bytes) > 0) {
  }
}

WakeReason ServeWake() {
  const bool resumed = ServeStopAndReturn();
  // A return asks the terminal's size again anyway.
  const bool resized = g_resized != 0;
  g_resized = 0;
  if (resumed) return WakeReason::kResumed;
  return resized ? WakeReason::kResized : WakeReason::kSignal;
}

}  // namespace fnissare
