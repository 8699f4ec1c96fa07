#include "console/terminal.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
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
volatile sig_atomic_t g_resumed = 0;
volatile sig_atomic_t g_hung_up = 0;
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

// Back from a stop: raw mode again, and the key wait wakes up to repaint the whole screen.
void OnContinue(int) {
  const int saved_errno = errno;
  if (g_saved.raw) {
    tcsetattr(g_saved.in_fd, TCSANOW, &g_saved.raw_modes);
    g_resumed = 1;
    Wake();
  }
  errno = saved_errno;
}

// A stop from outside (job control, kill -TSTP): the terminal is handed back first, then the
// process stops as it would have without us.
void OnStop(int sig) {
  const int saved_errno = errno;
  if (g_saved.raw) HandBack();
  signal(sig, SIG_DFL);
  raise(sig);
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, sig);
  sigset_t before;
  sigprocmask(SIG_UNBLOCK, &stop, &before);  // stops here until SIGCONT
  sigprocmask(SIG_SETMASK, &before, nullptr);
  Install(sig, OnStop);
  // A stop the system ignored (no job control for this process) has no SIGCONT either.
  OnContinue(SIGCONT);
  errno = saved_errno;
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
  Install(SIGINT, OnEndSignal);
  Install(SIGQUIT, OnEndSignal);
  Install(SIGWINCH, OnResize);
  Install(SIGTSTP, OnStop);
  Install(SIGCONT, OnContinue);
  signal(SIGPIPE, SIG_IGN);
  // TCSANOW, not a flush: keys typed while the program starts are type-ahead, not lost.
  if (tcsetattr(in_fd, TCSANOW, &raw) != 0) return;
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

void DrainWake() {
  if (g_wake[0] < 0) return;
  char bytes[64];
  while (read(g_wake[0], bytes, sizeof bytes) > 0) {
  }
}

bool TakeResumeFlag() {
  if (!g_resumed) return false;
  g_resumed = 0;
  return true;
}

bool TakeResizeFlag() {
  if (!g_resized) return false;
  g_resized = 0;
  return true;
}

}  // namespace fnissare
