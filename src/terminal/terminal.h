// The terminal's modes: raw while the program runs, handed back on every end, signals included.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

namespace fnissare {

struct TerminalSize {
  int rows = 25;
  int cols = 80;
};

bool IsTerminal(int fd);
TerminalSize QueryTerminalSize(int fd, TerminalSize fallback = {});

// Raw mode for as long as it lives; the restore also runs from SIGTERM, SIGINT and SIGQUIT,
// with async-signal-safe calls only, and then lets the signal end the process. Only while the
// terminal is handed back for a stop are SIGINT and SIGQUIT the keys that the terminal turned
// into them, Ctrl-C and Ctrl-\, taken as typed (see TakeKeysTypedWhileHandedBack). SIGHUP ends
// the input instead, so the program takes its quiet end. A stop (SIGTSTP) and a return
// (SIGCONT) are served where the program waits: see ServeStopAndReturn.
class RawTerminal {
 public:
  // A signal end or a stop also sends `out_fd`, when it is a terminal, `hand_back`: the
  // terminal's strings for default colours and a visible cursor of the normal shape.
  RawTerminal(int in_fd, int out_fd, std::string_view hand_back);
  ~RawTerminal();
  RawTerminal(const RawTerminal&) = delete;
  RawTerminal& operator=(const RawTerminal&) = delete;

  bool active() const { return active_; }
  // Puts the saved modes back for the program's end, after which the terminal's signal keys no
  // longer reach the program; safe to call more than once.
  void Restore();

 private:
  bool active_ = false;
};

// Why a wait woke: a key (or any input), the end of the input, a new terminal size, a return
// from a stop (whoever had the terminal meanwhile left it as they liked), or another signal.
enum class WakeReason { kKey, kEnded, kResized, kResumed, kSignal };

// What a wait does when a signal woke it: serves a stop that is due (ServeStopAndReturn), and
// tells what woke it.
WakeReason ServeWake();

// Readable after a resize, a return from a stop or a signal key, so a key wait can poll it
// beside the keys (-1 before raw mode). DrainWake empties it once the wait has woken.
int WakeFd();
void DrainWake();

// Readable while a stop waits to be served (-1 without raw mode); polled beside the keys.
int StopFd();

// A pause: sleeps for `length`, unless a signal or a stop to serve wakes it first; true when
// woken. It sleeps in ppoll, so a look from outside can tell a pause from a key wait (poll).
bool SleepUnlessWoken(std::chrono::nanoseconds length);

// What a wait does when it wakes: a stop that is still due hands the terminal back and stops
// the process until it is continued; then, and after any return, raw mode again. True when
// the whole screen must be shown again.
bool ServeStopAndReturn();

// Ctrl-C (3) and Ctrl-\ (28) typed while the terminal was handed back for a stop, which it
// raised as signals; each once.
std::string TakeKeysTypedWhileHandedBack();

// Set by SIGHUP: from then on the input counts as ended.
bool HangupReceived();

}  // namespace fnissare
