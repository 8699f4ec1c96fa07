#include "console/terminal.h"

#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cstring>

namespace fnissare {
namespace {

// State the signal handlers read; plain data so the handlers stay async-signal-safe.
struct SavedTerminal {
  int in_fd = -1;
  int out_fd = -1;
  termios modes{};
  volatile sig_atomic_t raw = 0;
};
SavedTerminal g_saved;
volatile sig_atomic_t g_resized = 0;
volatile sig_atomic_t g_hung_up = 0;

constexpr char kSignalRestore[] = "\x1b[0m\x1b[0 q\x1b[?25h\r\n";

void RestoreModes() {
  if (!g_saved.raw) return;
  tcsetattr(g_saved.in_fd, TCSANOW, &g_saved.modes);
  g_saved.raw = 0;
}

void OnEndSignal(int sig) {
  if (g_saved.raw) {
    // Only a terminal gets escape sequences; a redirected output stays a plain stream.
    if (g_saved.out_fd >= 0) {
      [[maybe_unused]] ssize_t n = write(g_saved.out_fd, kSignalRestore, sizeof kSignalRestore - 1);
    }
    RestoreModes();
  }
  signal(sig, SIG_DFL);
  raise(sig);
}

void OnResize(int) { g_resized = 1; }

// The terminal went away: the key wait sees its input ended and the program ends quietly.
void OnHangup(int) { g_hung_up = 1; }

void Install(int sig, void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: a key wait must wake up to repaint
  sigaction(sig, &action, nullptr);
}

}  // namespace

bool IsTerminal(int fd) { return isatty(fd) == 1; }

TerminalSize QueryTerminalSize(int fd, TerminalSize fallback) {
  winsize ws{};
  if (ioctl(fd, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0) {
    return TerminalSize{ws.ws_row, ws.ws_col};
  }
  return fallback;
}

RawTerminal::RawTerminal(int in_fd, int out_fd) {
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
  Install(SIGTERM, OnEndSignal);
  Install(SIGHUP, OnHangup);
  Install(SIGINT, OnEndSignal);
  Install(SIGQUIT, OnEndSignal);
  Install(SIGWINCH, OnResize);
  signal(SIGPIPE, SIG_IGN);
  // TCSANOW, not a flush: keys typed while the program starts are type-ahead, not lost.
  if (tcsetattr(in_fd, TCSANOW, &raw) != 0) return;
  g_saved.raw = 1;
  active_ = true;
}

RawTerminal::~RawTerminal() { Restore(); }

void RawTerminal::Restore() {
  if (!active_) return;
  RestoreModes();
  active_ = false;
}

bool HangupReceived() { return g_hung_up != 0; }

bool TakeResizeFlag() {
  if (!g_resized) return false;
  g_resized = 0;
  return true;
}

}  // namespace fnissare
