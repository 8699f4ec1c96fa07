// The terminal's modes: raw while the program runs, handed back on every end, signals included.
#pragma once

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
// with async-signal-safe calls only, and then lets the signal end the process. SIGHUP ends
// the input instead, so the program takes its quiet end. SIGTSTP hands the terminal back and
// stops; SIGCONT takes raw mode again.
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

// Set by SIGWINCH; the key wait wakes up and the display repaints.
bool TakeResizeFlag();

// Set when the program goes on after a stop (SIGTSTP, SIGCONT): the terminal was handed back
// meanwhile and holds anything, so the display repaints all of it.
bool TakeResumeFlag();

// Readable after a resize or a return from a stop, so a key wait can poll it beside the keys
// (-1 before raw mode). DrainWake empties it once the wait has woken.
int WakeFd();
void DrainWake();

// Set by SIGHUP: from then on the input counts as ended.
bool HangupReceived();

}  // namespace fnissare
