#include "child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>

#include "streams/write_all.h"

namespace fnissare::bench {
namespace {

// The slave stays open in this process until the child holds it too: a master whose slave
// nobody holds reads as ended.
struct Terminal {
  int master = -1;
  int slave = -1;
};

// A 25 x 80 terminal in raw mode, so that every child meets the same line discipline: the
// program would set these modes itself, a peer such as cat would not.
Terminal OpenTerminal() {
  Terminal terminal;
  // O_NOCTTY keeps the terminal from becoming this process's controlling one; O_CLOEXEC keeps the
  // master out of the program run by exec.
  terminal.master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (terminal.master < 0 || grantpt(terminal.master) != 0 || unlockpt(terminal.master) != 0) {
    throw std::runtime_error("no pseudo-terminal");
  }
  const int slave = open(ptsname(terminal.master), O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (slave < 0) throw std::runtime_error("no pseudo-terminal slave");
  terminal.slave = slave;
  winsize size{};
  size.ws_row = 25;
  size.ws_col = 80;
  ioctl(slave, TIOCSWINSZ, &size);
  termios modes{};
  // cfmakeraw only changes some flags, so it has to start from the terminal's present modes.
  tcgetattr(slave, &modes);
  cfmakeraw(&modes);
  tcsetattr(slave, TCSANOW, &modes);
  return terminal;
}

// In the child after fork: only async-signal-safe calls until exec.
[[noreturn]] void ExecChild(const std::vector<std::string>& argv, const std::string& folder,
                            const std::string& input, int slave, bool slave_is_input,
                            int input_fd = -1) {
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  // TIOCSCTTY below needs a session leader without a controlling terminal, which setsid makes of
  // the child.
  setsid();
  const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
  const int out = slave >= 0 ? slave : null;
  if (slave >= 0) ioctl(slave, TIOCSCTTY, 0);
  // A given descriptor wins over the slave, and the slave over the file. PeakWhileWaiting passes
  // its pipe's read end and no slave: input is the pipe, output goes to /dev/null.
  const int in = input_fd >= 0    ? input_fd
                 : slave_is_input ? slave
                                  : open(input.c_str(), O_RDONLY | O_CLOEXEC);
  if (null < 0 || in < 0 || chdir(folder.c_str()) != 0) _exit(127);
  // dup2 clears close-on-exec on the copies only.
  dup2(in, STDIN_FILENO);
  dup2(out, STDOUT_FILENO);
  dup2(null, STDERR_FILENO);
  execvp(args[0], args.data());
  // Reached only when execvp failed. _exit leaves the stdio buffers and exit handlers copied from
  // the parent alone; the parent sees status 127.
  _exit(127);
}

double SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Reads the master until the last holder of the slave side has closed it, as a user's terminal
// takes what it is sent.
std::thread Drain(int master, ChildResult& result, bool keep) {
  // The thread writes into the caller's `result`, which must outlive it and may be read only after
  // the join.
  return std::thread([&result, master, keep] {
    std::array<char, 1 << 16> buffer;
    for (;;) {
      const ssize_t n = read(master, buffer.data(), buffer.size());
      if (n < 0 && errno == EINTR) continue;
      // On Linux a master whose slave has been closed by all reads as an error (EIO), so a
      // negative count is the usual end here, not a failure.
      if (n <= 0) return;
      result.bytes_out += static_cast<uint64_t>(n);
      if (keep) result.output.append(buffer.data(), static_cast<size_t>(n));
    }
  });
}

// The process's line in /proc/PID/stat after its name: the state, and its CPU ticks so far.
struct ProcessState {
  char state = '?';
  unsigned long long ticks = 0;
  friend bool operator==(const ProcessState&, const ProcessState&) = default;
};

ProcessState StateOf(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(in, line);
  // The name stands in parentheses and may itself hold spaces or a ')', so only the last ')' marks
  // its end: in "42 (a) b) S 1" the state is the S.
  const size_t name_end = line.rfind(')');
  ProcessState state;
  if (name_end == std::string::npos) return state;
  std::istringstream fields(line.substr(name_end + 2));
  std::string skipped;
  fields >> state.state;
  // The state was field 3; skipping 4 to 13 leaves the user and system ticks, fields 14 and 15,
  // next in line.
  for (int field = 4; field <= 13; ++field) fields >> skipped;
  unsigned long long user = 0;
  unsigned long long system = 0;
  fields >> user >> system;
  state.ticks = user + system;
  return state;
}

// Whether the child is blocked in a read or poll of its input, as /proc/PID/syscall tells
// ("running" while it runs). The program's timed pauses sleep in ppoll, which is no wait for
// input.
bool BlockedOnInput(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/syscall");
  long call = -1;
  // "running" does not parse as a number, so a child on the CPU counts as not blocked, as does one
  // whose entry cannot be opened.
  if (!(in >> call)) return false;
  return call == SYS_read || call == SYS_poll || call == SYS_select || call == SYS_pselect6;
}

long HighWaterKb(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line)) {
    // The 6 steps over "VmHWM:"; atol skips the blanks after it and stops before the unit.
    if (line.starts_with("VmHWM:")) return std::atol(line.c_str() + 6);
  }
  throw std::runtime_error("no VmHWM for the child");
}

// Until the child has taken every byte of the pipe and sits blocked on its input, its CPU time
// unchanged, over several looks a while apart: a pause between two reads is not the end.
void WaitUntilIdle(pid_t pid, int pipe_in) {
  constexpr int kSettledLooks = 5;
  int settled = 0;
  // The default state '?' matches no sleeping child, so the first look never counts: at least six
  // looks, about 120 ms, go by before the child is taken as idle.
  ProcessState last;
  for (int look = 0; settled < kSettledLooks; ++look) {
    // 30,000 looks of 20 ms make a limit of about ten minutes.
    if (look > 30'000) throw std::runtime_error("the child never waited for input");
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    int unread = 0;
    ioctl(pipe_in, FIONREAD, &unread);
    const ProcessState state = StateOf(pid);
    // An ended child stays a zombie until waitpid, so its entry can still be read here.
    if (state.state == 'Z') throw std::runtime_error("the child ended before its input did");
    const bool idle = unread == 0 && state.state == 'S' && BlockedOnInput(pid);
    // One look that finds unread bytes, another system call or new CPU ticks starts the count
    // again from 0.
    settled = idle && state == last ? settled + 1 : 0;
    last = state;
  }
}

}  // namespace

long PeakWhileWaiting(const std::vector<std::string>& argv, const std::filesystem::path& folder,
                      std::string_view keys) {
  int pipe_ends[2];
  // Close-on-exec matters for the write end: a copy left open in the child would keep it from ever
  // seeing the end of its input.
  if (pipe2(pipe_ends, O_CLOEXEC) != 0) throw std::runtime_error("no pipe");
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) ExecChild(argv, folder.string(), "", -1, false, pipe_ends[0]);
  // With the child as the only reader, a write after its end breaks off instead of waiting for
  // ever on a full pipe.
  close(pipe_ends[0]);
  const int pipe_in = pipe_ends[1];
  long peak_kb = 0;
  try {
    if (!WriteAll(pipe_in, keys)) throw std::runtime_error("the child took not all its keys");
    WaitUntilIdle(pid, pipe_in);
    // Read before the pipe is closed: once the child has ended, its status no longer has this
    // line.
    peak_kb = HighWaterKb(pid);
  } catch (...) {
    // The child may still be running or waiting, so it is killed and reaped before the error goes
    // on to the caller.
    close(pipe_in);
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    throw;
  }
  close(pipe_in);  // the end of input ends the program where it waits
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    throw std::runtime_error("child " + argv[0] + " did not end with status 0");
  }
  return peak_kb;
}

ChildResult RunChild(const ChildCommand& command) {
  Terminal terminal;
  if (command.sink == Sink::kTerminal) terminal = OpenTerminal();
  ChildResult result;
  // The clock starts before the fork, so the time includes starting the program.
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) ExecChild(command.argv, command.folder, command.input, terminal.slave, false);
  // While this copy stays open, the reader's last read would never return and the join below would
  // hang.
  if (terminal.slave >= 0) close(terminal.slave);
  std::thread reader;
  // The reader must run beside the child, since a terminal buffers little and the child would
  // block on its writes.
  if (terminal.master >= 0) reader = Drain(terminal.master, result, command.keep_output);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // Joined before the clock stops and before `result` is used: the child may end with output still
  // undrained.
  if (reader.joinable()) reader.join();
  result.seconds = SecondsSince(start);
  if (terminal.master >= 0) close(terminal.master);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    throw std::runtime_error("child " + command.argv[0] + " did not end with status 0");
  }
  return result;
}

double WriteToDrainedTerminal(const std::filesystem::path& path) {
  const int file = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat status {};
  // An empty file is refused too, as mmap rejects a length of 0.
  if (file < 0 || fstat(file, &status) != 0 || status.st_size == 0) {
    throw std::runtime_error("cannot read " + path.string());
  }
  const auto size = static_cast<size_t>(status.st_size);
  // MAP_POPULATE brings the pages in before the clock starts, so reading the file is not timed.
  // The mapping stays valid after the descriptor is closed.
  void* const mapped = mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, file, 0);
  close(file);
  if (mapped == MAP_FAILED) throw std::runtime_error("cannot map " + path.string());
  std::string_view bytes(static_cast<const char*>(mapped), size);
  const Terminal terminal = OpenTerminal();
  ChildResult drained;
  const auto start = std::chrono::steady_clock::now();
  std::thread reader = Drain(terminal.master, drained, false);
  const bool written = WriteAll(terminal.slave, bytes);
  // Closing the only slave lets the reader finish once it has taken what is still buffered.
  close(terminal.slave);
  reader.join();
  const double seconds = SecondsSince(start);
  close(terminal.master);
  munmap(mapped, size);
  if (!written) throw std::runtime_error("the terminal took not all the bytes");
  return seconds;
}

TerminalSession::TerminalSession(const std::vector<std::string>& argv,
                                 const std::filesystem::path& folder) {
  const Terminal terminal = OpenTerminal();
  master_ = terminal.master;
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) ExecChild(argv, folder, "", terminal.slave, true);
  close(terminal.slave);
}

TerminalSession::~TerminalSession() {
  // TypeUntilEnd sets pid_ to -1 once it has reaped the child; its number may by then belong to
  // another process and must not be killed.
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    int status = 0;
    waitpid(pid_, &status, 0);
  }
  close(master_);
}

// False means the output has ended; a timeout or an interrupted call still gives true. A negative
// timeout waits without limit.
bool TerminalSession::ReadSome(int timeout_ms) {
  pollfd ready{master_, POLLIN, 0};
  if (poll(&ready, 1, timeout_ms) <= 0) return !ended_;
  std::array<char, 1 << 16> buffer;
  const ssize_t n = read(master_, buffer.data(), buffer.size());
  if (n < 0 && errno == EINTR) return true;
  if (n <= 0) {
    ended_ = true;
    return false;
  }
  output_.append(buffer.data(), static_cast<size_t>(n));
  return true;
}

// Counts without overlap: "aa" is in "aaaa" twice, not three times. The marker must not be empty,
// since the search moves on by its length.
size_t TerminalSession::CountOf(std::string_view marker) const {
  size_t count = 0;
  for (size_t at = output_.find(marker); at != std::string::npos;
       at = output_.find(marker, at + marker.size())) {
    ++count;
  }
  return count;
}

// The count runs from the session's start, so after two prompts the next one is awaited with 3.
// Searching all the output again also finds a marker split between two reads.
bool TerminalSession::WaitFor(std::string_view marker, size_t count) {
  while (CountOf(marker) < count) {
    if (!ReadSome(-1)) return false;
  }
  return true;
}

void TerminalSession::Type(std::string_view keys) { WriteAll(master_, keys); }

void TerminalSession::TypeUntilEnd(char key) {
  // Output is taken before each key, waiting up to 100 ms, so the child does not block on a full
  // terminal while keys are typed.
  while (ReadSome(100)) {
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      ended_ = true;
      pid_ = -1;
      return;
    }
    Type(std::string_view(&key, 1));
  }
}

}  // namespace fnissare::bench
