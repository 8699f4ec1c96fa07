#include "pty_harness.h"

#include <fcntl.h>
#include <iconv.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>

#include "text/cp437.h"

namespace fnissare::e2e {

namespace {

using Clock = std::chrono::steady_clock;

// Keeps each wait short so that a predicate is looked at again soon after output stops.
constexpr auto kPollSlice = std::chrono::milliseconds(100);

[[noreturn]] void ThrowErrno(const char* what) {
  throw std::system_error(errno, std::generic_category(), what);
}

// Limits a wait to one slice and rounds up to whole milliseconds: 250 ms left gives 100, 0.4 ms
// gives 1, and a deadline already passed gives 0. Rounding down would turn the last fraction into
// zero-length polls that spin, and a negative value would make poll wait for ever.
int PollMillis(std::chrono::steady_clock::duration left) {
  auto slice = std::min<Clock::duration>(left, kPollSlice);
  return static_cast<int>(
      std::max<long long>(0, std::chrono::ceil<std::chrono::milliseconds>(slice).count()));
}

// The default test has to come first, because libvterm keeps the default mark beside the colour's
// type, so a default colour also looks indexed or RGB. Red 0xAA, green 0x55 and blue 0 are packed
// to 0xAA5500.
TermColor FromVTerm(const VTermColor& color, bool foreground) {
  if (foreground ? VTERM_COLOR_IS_DEFAULT_FG(&color) : VTERM_COLOR_IS_DEFAULT_BG(&color)) {
    return TermColor::Default();
  }
  if (VTERM_COLOR_IS_INDEXED(&color)) return TermColor::Indexed(color.indexed.idx);
  return TermColor::Rgb((uint32_t{color.rgb.red} << 16) | (uint32_t{color.rgb.green} << 8) |
                        color.rgb.blue);
}

// The mask may span several bits, as CSIZE does; it is then compared and reported as one value.
struct NamedBit {
  tcflag_t bit;
  const char* name;
};

constexpr NamedBit kInputBits[] = {{IGNBRK, "IGNBRK"},   {BRKINT, "BRKINT"}, {IGNPAR, "IGNPAR"},
                                   {PARMRK, "PARMRK"},   {INPCK, "INPCK"},   {ISTRIP, "ISTRIP"},
                                   {INLCR, "INLCR"},     {IGNCR, "IGNCR"},   {ICRNL, "ICRNL"},
                                   {IXON, "IXON"},       {IXANY, "IXANY"},   {IXOFF, "IXOFF"},
                                   {IMAXBEL, "IMAXBEL"}, {IUTF8, "IUTF8"}};
constexpr NamedBit kOutputBits[] = {
    {OPOST, "OPOST"}, {ONLCR, "ONLCR"}, {OCRNL, "OCRNL"}, {ONOCR, "ONOCR"}, {ONLRET, "ONLRET"}};
constexpr NamedBit kControlBits[] = {{CSIZE, "CSIZE"},   {CSTOPB, "CSTOPB"}, {CREAD, "CREAD"},
                                     {PARENB, "PARENB"}, {HUPCL, "HUPCL"},   {CLOCAL, "CLOCAL"}};
constexpr NamedBit kLocalBits[] = {{ISIG, "ISIG"},     {ICANON, "ICANON"}, {ECHO, "ECHO"},
                                   {ECHOE, "ECHOE"},   {ECHOK, "ECHOK"},   {ECHONL, "ECHONL"},
                                   {NOFLSH, "NOFLSH"}, {TOSTOP, "TOSTOP"}, {ECHOCTL, "ECHOCTL"},
                                   {ECHOKE, "ECHOKE"}, {IEXTEN, "IEXTEN"}};

// Adds a line for each named mask whose value differs, with both values in decimal: echo switched
// off on Linux reads "c_lflag ECHO: 8 -> 0". Equal flags add nothing, which keeps the description
// empty when the modes agree.
void DescribeFlags(std::ostringstream& out, const char* field, tcflag_t before, tcflag_t after,
                   const NamedBit* bits, size_t count) {
  tcflag_t named = 0;
  for (size_t i = 0; i < count; ++i) {
    named |= bits[i].bit;
    if ((before & bits[i].bit) != (after & bits[i].bit)) {
      out << field << " " << bits[i].name << ": " << (before & bits[i].bit) << " -> "
          << (after & bits[i].bit) << "\n";
    }
  }
  // Bits without a name in the table still count as a difference. The stream goes back to decimal
  // afterwards because later calls and the c_cc lines write to the same one.
  if ((before & ~named) != (after & ~named)) {
    out << field << " other bits: " << std::hex << (before & ~named) << " -> " << (after & ~named)
        << std::dec << "\n";
  }
}

}  // namespace

std::string TermColor::ToString() const {
  char text[32];
  switch (kind) {
    case Kind::kDefault:
      return "default";
    case Kind::kIndexed:
      std::snprintf(text, sizeof text, "index %u", value);
      return text;
    case Kind::kRgb:
      std::snprintf(text, sizeof text, "#%06X", value);
      return text;
  }
  return "?";
}

std::ostream& operator<<(std::ostream& out, const TermColor& color) {
  return out << color.ToString();
}

std::ostream& operator<<(std::ostream& out, const CursorPos& pos) {
  return out << "row " << pos.row << ", column " << pos.col;
}

// A null entry means the event is not followed. Screen contents need no callback, since Cell and
// RowText ask the emulator when called.
const VTermScreenCallbacks PtySession::kCallbacks = {
    .damage = nullptr,
    .moverect = nullptr,
    .movecursor = nullptr,
    .settermprop = &PtySession::OnSetTermProp,
    .bell = &PtySession::OnBell,
    .resize = nullptr,
    .sb_pushline = nullptr,
    .sb_popline = nullptr,
};

PtySession::PtySession(const PtyOptions& options) : rows_(options.rows), cols_(options.cols) {
  winsize size{};
  size.ws_row = static_cast<unsigned short>(rows_);
  size.ws_col = static_cast<unsigned short>(cols_);
  int master = -1;
  int slave = -1;
  if (openpty(&master, &slave, nullptr, nullptr, &size) != 0) ThrowErrno("openpty");
  master_ = UniqueFd(master);
  // This end stays open for the whole session, though the child has its own copies. CurrentModes
  // and the queue check in SendAndWaitTaken go through it even after the program has ended, and on
  // Linux the master would report EIO once the last slave descriptor was closed.
  slave_ = UniqueFd(slave);
  // The program must not inherit either end by accident; the copies dup2 makes for its standard
  // streams do not carry this flag.
  fcntl(master, F_SETFD, FD_CLOEXEC);
  fcntl(slave, F_SETFD, FD_CLOEXEC);
  // Pump reads until EAGAIN and WriteToProgram must notice a full queue, so neither may block in
  // the call itself.
  fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
  // Recorded before the fork, while no program can have changed the modes yet.
  if (tcgetattr(slave, &initial_modes_) != 0) ThrowErrno("tcgetattr");

  if (options.codeset != "UTF-8") {
    const iconv_t cd = iconv_open("UTF-8", options.codeset.c_str());
    if (cd == reinterpret_cast<iconv_t>(-1)) ThrowErrno("iconv_open");
    to_utf8_ = {cd, [](void* open) { return iconv_close(open); }};
  }
  vt_.reset(vterm_new(rows_, cols_));
  vterm_set_utf8(vt_.get(), 1);
  screen_ = vterm_obtain_screen(vt_.get());
  // Without a second buffer the emulator refuses the switch and OnSetTermProp would not hear that
  // the program asked for it.
  vterm_screen_enable_altscreen(screen_, 1);
  // Registered before the reset, so that the cursor properties the reset sets reach the members
  // too.
  vterm_screen_set_callbacks(screen_, &kCallbacks, this);
  vterm_screen_reset(screen_, 1);

  // Opened in the parent, where a missing file can still be reported as an exception.
  UniqueFd input;
  if (options.stdin_path) {
    input = UniqueFd(open(options.stdin_path->c_str(), O_RDONLY | O_CLOEXEC));
    if (!input) ThrowErrno("open standard input");
  }
  PreparedExec exec(options.child);
  int pid_pipe[2] = {-1, -1};
  if (options.job_control && pipe2(pid_pipe, O_CLOEXEC) != 0) ThrowErrno("pipe2");
  UniqueFd pid_read(pid_pipe[0]);
  UniqueFd pid_write(pid_pipe[1]);
  pid_ = fork();
  if (pid_ < 0) ThrowErrno("fork");
  if (pid_ == 0) {
    // The order matters: only a session leader without a controlling terminal can take one, and
    // setsid makes the child exactly that.
    setsid();
    ioctl(slave, TIOCSCTTY, 0);
    if (options.job_control) RunAsJob(exec, input ? input.get() : slave, slave, pid_pipe[1]);
    dup2(input ? input.get() : slave, 0);
    dup2(slave, 1);
    dup2(slave, 2);
    exec.ExecInChild();
  }
  program_pid_ = pid_;
  if (options.job_control) {
    // Our copy of the write end must go before the read. Otherwise a child that died without
    // sending a number would leave the read blocked instead of giving end of file.
    pid_write.Reset();
    pid_t program = -1;
    if (read(pid_read.get(), &program, sizeof program) != sizeof program) {
      KillAndReap(pid_);
      throw std::runtime_error("the job did not start");
    }
    program_pid_ = program;
  }
}

// Forks once more, so that the program's parent is in the same session but in another process
// group. The child execs; the parent reports its number, waits for it and ends in the same manner,
// so the harness reaps a status that stands for the program's.
void PtySession::RunAsJob(const PreparedExec& exec, int input, int slave, int pid_fd) {
  const pid_t program = fork();
  if (program < 0) _exit(124);
  if (program == 0) {
    // Into the foreground as a shell puts a job there; the shell's own group is background.
    signal(SIGTTOU, SIG_IGN);
    // The new group takes the program's own process number, which is why getpid() names the group
    // in the next call.
    setpgid(0, 0);
    tcsetpgrp(slave, getpid());
    dup2(input, 0);
    dup2(slave, 1);
    dup2(slave, 2);
    exec.ExecInChild();
  }
  [[maybe_unused]] const ssize_t sent = write(pid_fd, &program, sizeof program);
  // Comes after the write because the pipe is among the descriptors closed here, along with this
  // process's copy of the master.
  closefrom(3);
  // Waits as a shell does, through stops, and ends the way the program ended.
  int status = 0;
  while (waitpid(program, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) _exit(WEXITSTATUS(status));
  signal(WTERMSIG(status), SIG_DFL);
  kill(getpid(), WTERMSIG(status));
  _exit(125);
}

// Takes the state letter from /proc, two places after the last ')'. The search runs from the right
// because a program name may itself hold brackets and blanks. In "42 (x) T" the bracket is at 5
// and the state at 7. An unreadable file gives an empty line and so false.
bool PtySession::Stopped() const {
  std::ifstream in("/proc/" + std::to_string(program_pid_) + "/stat");
  std::string line;
  std::getline(in, line);
  const size_t end_of_name = line.rfind(')');
  return end_of_name != std::string::npos && end_of_name + 2 < line.size() &&
         line[end_of_name + 2] == 'T';
}

PtySession::~PtySession() {
  // A stored status means the child has been reaped, and its number must not be signalled any
  // more.
  if (!status_) status_ = KillAll();
}

ExitStatus PtySession::KillAll() {
  // The stand-in shell ends only once it has reaped the program, whose number may then be
  // another process's already: it is killed only while the stand-in still waits for it.
  siginfo_t shell{};
  if (program_pid_ != pid_ &&
      waitid(P_PID, static_cast<id_t>(pid_), &shell, WEXITED | WNOHANG | WNOWAIT) == 0 &&
      shell.si_pid == 0) {
    // The group takes the program's own children along. The second kill reaches a program that has
    // not yet moved into its group, since its number is sent straight after the fork.
    kill(-program_pid_, SIGKILL);
    kill(program_pid_, SIGKILL);
  }
  return KillAndReap(pid_);
}

int PtySession::OnSetTermProp(VTermProp prop, VTermValue* value, void* user) {
  auto* self = static_cast<PtySession*>(user);
  switch (prop) {
    case VTERM_PROP_CURSORVISIBLE:
      self->cursor_visible_ = value->boolean != 0;
      break;
    case VTERM_PROP_CURSORSHAPE:
      self->cursor_shape_ = value->number;
      break;
    case VTERM_PROP_CURSORBLINK:
      self->cursor_blink_ = value->boolean != 0;
      break;
    // Only switching on is recorded, so leaving the alternate screen does not wipe out that it was
    // used.
    case VTERM_PROP_ALTSCREEN:
      if (value->boolean) self->alt_screen_used_ = true;
      break;
    default:
      break;
  }
  return 1;
}

int PtySession::OnBell(void* user) {
  ++static_cast<PtySession*>(user)->bells_;
  return 1;
}

// Keeps the bytes as the program sent them in raw_, before any conversion, then gives the emulator
// UTF-8.
void PtySession::Feed(const char* bytes, size_t length) {
  raw_.append(bytes, length);
  if (to_utf8_) {
    std::string utf8;
    char* in = const_cast<char*>(bytes);
    size_t in_left = length;
    while (in_left > 0) {
      char buffer[4096];
      char* out = buffer;
      size_t out_left = sizeof buffer;
      // A full buffer (E2BIG) just means another round: 10000 characters of two UTF-8 bytes each
      // take five rounds of 4096 bytes. On other errors one input byte is replaced and skipped, so
      // the loop moves on in either case.
      const size_t done = iconv(to_utf8_.get(), &in, &in_left, &out, &out_left);
      utf8.append(buffer, static_cast<size_t>(out - buffer));
      if (done == static_cast<size_t>(-1) && errno != E2BIG) {
        utf8 += "\xEF\xBF\xBD";  // what a terminal shows for a byte that is no character
        ++in, --in_left;
      }
    }
    vterm_input_write(vt_.get(), utf8.data(), utf8.size());
  } else {
    vterm_input_write(vt_.get(), bytes, length);
  }
  // The emulator's answers to the program's questions go back as typed input.
  char answer[256];
  size_t answer_length;
  while ((answer_length = vterm_output_read(vt_.get(), answer, sizeof answer)) > 0) {
    WriteToProgram(std::string_view(answer, answer_length), false);
  }
}

// Waits up to the timeout for the first output, then takes everything that is there. A timeout and
// an interrupted poll both give false, so callers keep their own deadline.
bool PtySession::Pump(std::chrono::milliseconds timeout) {
  pollfd ready{master_.get(), POLLIN, 0};
  int count = poll(&ready, 1, static_cast<int>(timeout.count()));
  if (count < 0 && errno != EINTR) ThrowErrno("poll");
  if (count <= 0) return false;
  bool got = false;
  char buffer[65536];
  for (;;) {
    ssize_t length = read(master_.get(), buffer, sizeof buffer);
    if (length > 0) {
      Feed(buffer, static_cast<size_t>(length));
      got = true;
    } else if (length < 0 && errno == EINTR) {
      continue;
    } else {
      break;  // EAGAIN: nothing more for now
    }
  }
  return got;
}

void PtySession::Drain() {
  while (Pump(std::chrono::milliseconds(0))) {
  }
}

// The terminal may accept only part of the bytes, so the rest is offered again until one deadline
// for the whole text has passed. The wait between attempts is at most one slice.
void PtySession::WriteToProgram(std::string_view bytes, bool read_output_meanwhile) {
  const auto deadline = Clock::now() + kDefaultTimeout;
  while (!bytes.empty()) {
    ssize_t written = write(master_.get(), bytes.data(), bytes.size());
    if (written > 0) {
      bytes.remove_prefix(static_cast<size_t>(written));
      continue;
    }
    if (written < 0 && errno == EINTR) continue;
    if (written < 0 && errno != EAGAIN) ThrowErrno("write to terminal");
    if (Clock::now() >= deadline) throw std::runtime_error("the program does not take input");
    const int wait = PollMillis(deadline - Clock::now());
    if (read_output_meanwhile) {
      // The input queue is full and the program may be waiting for us to read.
      Pump(std::chrono::milliseconds(wait));
    } else {
      pollfd ready{master_.get(), POLLOUT, 0};
      poll(&ready, 1, wait);
    }
  }
}

void PtySession::Send(std::string_view bytes) { WriteToProgram(bytes, true); }

// The kernel counts in rchar what the process has obtained through read calls. Empty when the file
// cannot be read or has no such field.
std::optional<long long> PtySession::BytesReadByProgram() const {
  std::ifstream io("/proc/" + std::to_string(program_pid_) + "/io");
  std::string name;
  long long value;
  while (io >> name >> value) {
    if (name == "rchar:") return value;
  }
  return std::nullopt;
}

bool PtySession::SendAndWaitTaken(std::string_view bytes, std::chrono::milliseconds timeout) {
  // Taken before typing, as the program may read the bytes at once. With 1200 before and three
  // bytes typed, the wait ends at 1203.
  const std::optional<long long> before = BytesReadByProgram();
  Send(bytes);
  const auto want = static_cast<long long>(bytes.size());
  return WaitFor(
      [&] {
        // A program that has ended may no longer be looked at by anyone but root; then, as
        // without /proc, the queue must at least be empty.
        if (const std::optional<long long> now = before ? BytesReadByProgram() : std::nullopt) {
          return *now - *before >= want;
        }
        int queued = 0;
        return ioctl(slave_.get(), FIONREAD, &queued) == 0 && queued == 0;
      },
      timeout);
}

// Also reaps: a child can be waited for only once, so its status is kept and later calls answer
// from it.
bool PtySession::Running() {
  if (status_) return false;
  status_ = TryReap(pid_);
  return !status_;
}

// Takes what has arrived, then tests, so a condition already met returns without sleeping and even
// a zero timeout gets one look.
bool PtySession::WaitFor(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    Pump(std::chrono::milliseconds(0));
    if (done()) return true;
    if (!Running()) {
      // Output written just before the end may still be queued, so it is read before the condition
      // gets its last look.
      Drain();
      return done();
    }
    const auto left = deadline - Clock::now();
    if (left <= Clock::duration::zero()) return false;
    Pump(std::chrono::milliseconds(PollMillis(left)));
  }
}

ExitStatus PtySession::WaitExit(std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  while (Running()) {
    const auto left = deadline - Clock::now();
    if (left <= Clock::duration::zero()) {
      Drain();
      status_ = KillAll();
      // Marked after the kill, so that a program ended by the harness can be told from one that
      // ended by itself.
      status_->timed_out = true;
      break;
    }
    Pump(std::chrono::milliseconds(PollMillis(left)));
  }
  // Output from between the last pump and the end is still to be read, and callers look at the
  // final screen next.
  Drain();
  return *status_;
}

void PtySession::Resize(int rows, int cols) {
  rows_ = rows;
  cols_ = cols;
  // The emulator gets the new size before the kernel sends SIGWINCH, so whatever the program
  // redraws is laid out in the new size.
  vterm_set_size(vt_.get(), rows, cols);
  winsize size{};
  size.ws_row = static_cast<unsigned short>(rows);
  size.ws_col = static_cast<unsigned short>(cols);
  if (ioctl(master_.get(), TIOCSWINSZ, &size) != 0) ThrowErrno("TIOCSWINSZ");
}

void PtySession::FeedTerminal(std::string_view bytes) {
  vterm_input_write(vt_.get(), bytes.data(), bytes.size());
  // Answers are thrown away here; left in the emulator, they would go to the program as input at
  // the next Feed.
  char answer[256];
  while (vterm_output_read(vt_.get(), answer, sizeof answer) > 0) {
  }
}

// Turns 1-based positions into the emulator's 0-based ones. A position off the screen gives a
// blank cell in default colours, and the right half of a wide glyph reads as a space.
TermCell PtySession::Cell(int row, int col) const {
  VTermScreenCell cell{};
  TermCell result;
  if (!vterm_screen_get_cell(screen_, VTermPos{row - 1, col - 1}, &cell)) return result;
  if (cell.chars[0] != 0 && cell.chars[0] != static_cast<uint32_t>(-1)) {
    result.ch = static_cast<char32_t>(cell.chars[0]);
  }
  result.fg = FromVTerm(cell.fg, true);
  result.bg = FromVTerm(cell.bg, false);
  result.blink = cell.attrs.blink;
  result.bold = cell.attrs.bold;
  result.reverse = cell.attrs.reverse;
  return result;
}

std::string PtySession::RowText(int row) const {
  std::string text;
  for (int col = 0; col < cols_; ++col) {
    VTermScreenCell cell{};
    vterm_screen_get_cell(screen_, VTermPos{row - 1, col}, &cell);
    if (cell.chars[0] == static_cast<uint32_t>(-1)) continue;  // right half of a wide glyph
    if (cell.chars[0] == 0) {
      text += ' ';
      continue;
    }
    // A cell holds a base character and any combining marks, ended by a zero if there is room.
    for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && cell.chars[i] != 0; ++i) {
      AppendUtf8(text, static_cast<char32_t>(cell.chars[i]));
    }
  }
  // On a blank row nothing is found and npos + 1 wraps to 0, which clears the whole text.
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

// Each row is searched alone, so text that wraps onto the next row is not found.
bool PtySession::ScreenContains(std::string_view text) const {
  for (int row = 1; row <= rows_; ++row) {
    if (RowText(row).find(text) != std::string::npos) return true;
  }
  return false;
}

std::string PtySession::ScreenDump() const {
  std::ostringstream out;
  out << "screen " << rows_ << "x" << cols_ << ", cursor at " << Cursor()
      << (cursor_visible_ ? ", visible" : ", hidden") << ":\n";
  for (int row = 1; row <= rows_; ++row) {
    char number[16];
    std::snprintf(number, sizeof number, "%2d", row);
    out << number << "|" << RowText(row) << "\n";
  }
  return out.str();
}

CursorPos PtySession::Cursor() const {
  VTermPos pos{};
  vterm_state_get_cursorpos(vterm_obtain_state(vt_.get()), &pos);
  return {pos.row + 1, pos.col + 1};
}

termios PtySession::CurrentModes() const {
  termios modes{};
  if (tcgetattr(slave_.get(), &modes) != 0) ThrowErrno("tcgetattr");
  return modes;
}

// Compares flags by name, then control characters by index, then speeds. The control characters
// are printed as numbers, since most would be unreadable as text.
std::string DescribeModeDifferences(const termios& before, const termios& after) {
  std::ostringstream out;
  DescribeFlags(out, "c_iflag", before.c_iflag, after.c_iflag, kInputBits, std::size(kInputBits));
  DescribeFlags(out, "c_oflag", before.c_oflag, after.c_oflag, kOutputBits, std::size(kOutputBits));
  DescribeFlags(out, "c_cflag", before.c_cflag, after.c_cflag, kControlBits,
                std::size(kControlBits));
  DescribeFlags(out, "c_lflag", before.c_lflag, after.c_lflag, kLocalBits, std::size(kLocalBits));
  for (size_t i = 0; i < NCCS; ++i) {
    if (before.c_cc[i] != after.c_cc[i]) {
      out << "c_cc[" << i << "]: " << int{before.c_cc[i]} << " -> " << int{after.c_cc[i]} << "\n";
    }
  }
  if (cfgetispeed(&before) != cfgetispeed(&after) || cfgetospeed(&before) != cfgetospeed(&after)) {
    out << "speed changed\n";
  }
  return out.str();
}

}  // namespace fnissare::e2e
