// A program in a pseudo-terminal of its own, its output drawn by a terminal emulator so that
// tests can look at the screen as a user would.
#pragma once

#include <sys/types.h>
#include <termios.h>
#include <vterm.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "child_process.h"
#include "unique_fd.h"

namespace fnissare::e2e {

// A cell colour as the terminal holds it.
struct TermColor {
  enum class Kind { kDefault, kIndexed, kRgb };
  Kind kind = Kind::kDefault;
  uint32_t value = 0;  // the palette index, or 0xRRGGBB

  static TermColor Default() { return {}; }
  static TermColor Indexed(int index) { return {Kind::kIndexed, static_cast<uint32_t>(index)}; }
  static TermColor Rgb(uint32_t rgb) { return {Kind::kRgb, rgb}; }
  std::string ToString() const;
  friend bool operator==(const TermColor&, const TermColor&) = default;
};
std::ostream& operator<<(std::ostream& out, const TermColor& color);

struct TermCell {
  char32_t ch = U' ';  // blank cells read as a space
  TermColor fg;
  TermColor bg;
  bool blink = false;
  bool bold = false;
  bool reverse = false;
};

struct CursorPos {
  int row = 0;  // 1-based
  int col = 0;
  friend bool operator==(const CursorPos&, const CursorPos&) = default;
};
std::ostream& operator<<(std::ostream& out, const CursorPos& pos);

struct PtyOptions {
  ChildCommand child;
  int rows = 25;
  int cols = 80;
  // Standard input from this file instead of the terminal; output still goes to the terminal.
  std::optional<std::string> stdin_path;
  // The program as a job of a shell: its own process group in the foreground of the terminal,
  // with a parent in the session that waits for it, so that it can be stopped and continued.
  // (A session leader's group has no such parent; the system ignores stops sent to it.)
  bool job_control = false;
  // The terminal's character set, as iconv names it: what the program writes is read in it.
  std::string codeset = "UTF-8";
};

class PtySession {
 public:
  explicit PtySession(const PtyOptions& options);
  ~PtySession();  // kills the child's process group if it still runs
  PtySession(const PtySession&) = delete;
  PtySession& operator=(const PtySession&) = delete;

  // Types bytes as the terminal would send them.
  void Send(std::string_view bytes);

  // Reads the program's output until `done` holds; false when it does not hold in time, or when
  // the program has ended without making it hold. Never waits longer than needed.
  bool WaitFor(const std::function<bool()>& done,
               std::chrono::milliseconds timeout = kDefaultTimeout);

  // Types bytes and waits until the program has read them; false when it did not in time. Only
  // meaningful while the program has taken everything typed before and reads nothing else (a
  // menu waiting for a key): it counts the bytes the process has read.
  bool SendAndWaitTaken(std::string_view bytes,
                        std::chrono::milliseconds timeout = kDefaultTimeout);

  // Waits for the program to end, reading its output meanwhile; kills it after the timeout.
  ExitStatus WaitExit(std::chrono::milliseconds timeout = kExitTimeout);
  bool Running();

  // Changes the terminal's size as a window would: the kernel signals the program.
  void Resize(int rows, int cols);
  // Lets the emulator act on bytes as if the terminal had done it on its own (a terminal that
  // clears itself on a resize, say); the program is not told.
  void FeedTerminal(std::string_view bytes);

  int rows() const { return rows_; }
  int cols() const { return cols_; }
  TermCell Cell(int row, int col) const;             // 1-based
  std::string RowText(int row) const;                // UTF-8, trailing blanks removed
  bool ScreenContains(std::string_view text) const;  // on any one row
  std::string ScreenDump() const;  // every row and the cursor, for failure messages
  CursorPos Cursor() const;
  bool cursor_visible() const { return cursor_visible_; }
  int cursor_shape() const { return cursor_shape_; }  // VTERM_PROP_CURSORSHAPE_*
  bool cursor_blink() const { return cursor_blink_; }
  bool alt_screen_used() const { return alt_screen_used_; }
  int bells() const { return bells_; }
  const std::string& raw_output() const { return raw_; }  // every byte the program sent

  // The terminal's modes as the program found them, and as they are now.
  const termios& initial_modes() const { return initial_modes_; }
  termios CurrentModes() const;

  // The program's process, for signals and for looking at it.
  pid_t pid() const { return program_pid_; }
  // Whether the program stands stopped at this moment.
  bool Stopped() const;

 private:
  static int OnSetTermProp(VTermProp prop, VTermValue* value, void* user);
  static int OnBell(void* user);
  static const VTermScreenCallbacks kCallbacks;

  // In the forked child: starts the program as a job and waits for it. Never returns.
  [[noreturn]] static void RunAsJob(const PreparedExec& exec, int input, int slave, int pid_fd);
  ExitStatus KillAll();
  bool Pump(std::chrono::milliseconds timeout);  // true when output arrived
  void Feed(const char* bytes, size_t length);
  // Answers are written without reading output meanwhile, as reading may answer again.
  void WriteToProgram(std::string_view bytes, bool read_output_meanwhile);
  void Drain();  // everything the program has written, once it has ended
  std::optional<long long> BytesReadByProgram() const;

  int rows_;
  int cols_;
  UniqueFd master_;
  UniqueFd slave_;
  pid_t pid_ = -1;  // our child: the program, or the shell that waits for it
  pid_t program_pid_ = -1;
  std::optional<ExitStatus> status_;
  termios initial_modes_{};
  std::unique_ptr<VTerm, void (*)(VTerm*)> vt_{nullptr, &vterm_free};
  // The emulator reads UTF-8 only; other codesets reach it converted. None for UTF-8.
  std::unique_ptr<void, int (*)(void*)> to_utf8_{nullptr, nullptr};
  VTermScreen* screen_ = nullptr;
  std::string raw_;
  bool cursor_visible_ = true;
  int cursor_shape_ = VTERM_PROP_CURSORSHAPE_BLOCK;
  bool cursor_blink_ = false;
  bool alt_screen_used_ = false;
  int bells_ = 0;
};

// The differences between two sets of terminal modes that matter to a program that changed and
// restored them, one per line; empty when they agree.
std::string DescribeModeDifferences(const termios& before, const termios& after);

}  // namespace fnissare::e2e
