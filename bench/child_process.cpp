#include "child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <stdexcept>
#include <thread>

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
  tcgetattr(slave, &modes);
  cfmakeraw(&modes);
  tcsetattr(slave, TCSANOW, &modes);
  return terminal;
}

// In the child after fork: only async-signal-safe calls until exec.
[[noreturn]] void ExecChild(const std::vector<std::string>& argv, const std::string& folder,
                            const std::string& input, int slave, bool slave_is_input) {
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  setsid();
  const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
  const int out = slave >= 0 ? slave : null;
  if (slave >= 0) ioctl(slave, TIOCSCTTY, 0);
  const int in = slave_is_input ? slave : open(input.c_str(), O_RDONLY | O_CLOEXEC);
  if (null < 0 || in < 0 || chdir(folder.c_str()) != 0) _exit(127);
  // dup2 clears close-on-exec on the copies only.
  dup2(in, STDIN_FILENO);
  dup2(out, STDOUT_FILENO);
  dup2(null, STDERR_FILENO);
  execvp(args[0], args.data());
  _exit(127);
}

double SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Reads the master until the last holder of the slave side has closed it, as a user's terminal
// takes what it is sent.
std::thread Drain(int master, ChildResult& result, bool keep) {
  return std::thread([&result, master, keep] {
    std::array<char, 1 << 16> buffer;
    for (;;) {
      const ssize_t n = read(master, buffer.data(), buffer.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return;
      result.bytes_out += static_cast<uint64_t>(n);
      if (keep) result.output.append(buffer.data(), static_cast<size_t>(n));
    }
  });
}

}  // namespace

ChildResult RunChild(const ChildCommand& command) {
  Terminal terminal;
  if (command.sink == Sink::kTerminal) terminal = OpenTerminal();
  ChildResult result;
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) ExecChild(command.argv, command.folder, command.input, terminal.slave, false);
  if (terminal.slave >= 0) close(terminal.slave);
  std::thread reader;
  if (terminal.master >= 0) reader = Drain(terminal.master, result, command.keep_output);
  int status = 0;
  rusage usage{};
  while (wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
  }
  if (reader.joinable()) reader.join();
  result.seconds = SecondsSince(start);
  result.max_rss_kb = usage.ru_maxrss;
  if (terminal.master >= 0) close(terminal.master);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    throw std::runtime_error("child " + command.argv[0] + " did not end with status 0");
  }
  return result;
}

double WriteToDrainedTerminal(const std::filesystem::path& path) {
  const int file = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat status {};
  if (file < 0 || fstat(file, &status) != 0 || status.st_size == 0) {
    throw std::runtime_error("cannot read " + path.string());
  }
  const auto size = static_cast<size_t>(status.st_size);
  void* const mapped = mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, file, 0);
  close(file);
  if (mapped == MAP_FAILED) throw std::runtime_error("cannot map " + path.string());
  std::string_view bytes(static_cast<const char*>(mapped), size);
  const Terminal terminal = OpenTerminal();
  ChildResult drained;
  const auto start = std::chrono::steady_clock::now();
  std::thread reader = Drain(terminal.master, drained, false);
  while (!bytes.empty()) {
    const ssize_t n = write(terminal.slave, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  close(terminal.slave);
  reader.join();
  const double seconds = SecondsSince(start);
  close(terminal.master);
  munmap(mapped, size);
  if (!bytes.empty()) throw std::runtime_error("the terminal took not all the bytes");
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
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    int status = 0;
    waitpid(pid_, &status, 0);
  }
  close(master_);
}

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

size_t TerminalSession::CountOf(std::string_view marker) const {
  size_t count = 0;
  for (size_t at = output_.find(marker); at != std::string::npos;
       at = output_.find(marker, at + marker.size())) {
    ++count;
  }
  return count;
}

bool TerminalSession::WaitFor(std::string_view marker, size_t count) {
  while (CountOf(marker) < count) {
    if (!ReadSome(-1)) return false;
  }
  return true;
}

void TerminalSession::Type(std::string_view keys) {
  size_t done = 0;
  while (done < keys.size()) {
    const ssize_t n = write(master_, keys.data() + done, keys.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

void TerminalSession::TypeUntilEnd(char key) {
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
