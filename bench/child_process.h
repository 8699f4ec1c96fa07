// The built program (or a peer such as cat) run as a child process, its output going to
// /dev/null or to a pseudo-terminal that a reader drains, as a user's terminal would.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace fnissare::bench {

enum class Sink { kDevNull, kTerminal };

struct ChildCommand {
  std::vector<std::string> argv;  // argv[0] is looked up on PATH
  std::filesystem::path folder;   // the child's current folder
  std::filesystem::path input;    // standard input is read from this file
  Sink sink = Sink::kDevNull;
  bool keep_output = false;  // the bytes drained from the terminal go into the result
};

struct ChildResult {
  double seconds = 0;      // from the start until it ended and all its output was drained
  uint64_t bytes_out = 0;  // drained from the terminal; 0 for /dev/null
  std::string output;      // what was drained, when asked to keep it
};

ChildResult RunChild(const ChildCommand& command);

// The program's own peak resident memory, in kB, once it has taken `keys` on its standard
// input (a pipe) and waits for more; then the pipe is closed and the child must end with
// status 0. The peak is the VmHWM of the memory made at exec, read while it still runs: the
// child's ru_maxrss also holds the pages it shared with this process before exec.
long PeakWhileWaiting(const std::vector<std::string>& argv, const std::filesystem::path& folder,
                      std::string_view keys);

// Seconds to write the bytes of the file at `path` to a fresh terminal like a child's, drained
// the same way, in one write (as many as the terminal takes), until its reader has drained them
// all. The bytes are mapped only meanwhile: a child forked later would count them in its peak
// memory.
double WriteToDrainedTerminal(const std::filesystem::path& path);

// A child with a 25 x 80 pseudo-terminal as both its standard input and output, for keys typed
// one at a time as a user types them.
class TerminalSession {
 public:
  TerminalSession(const std::vector<std::string>& argv, const std::filesystem::path& folder);
  ~TerminalSession();
  TerminalSession(const TerminalSession&) = delete;
  TerminalSession& operator=(const TerminalSession&) = delete;

  // Reads until `marker` has appeared `count` times in all the output so far; false when the
  // child's output ended first.
  bool WaitFor(std::string_view marker, size_t count);
  size_t CountOf(std::string_view marker) const;
  void Type(std::string_view keys);
  // Types `key` again and again until the child has ended (a prompt may throw keys away).
  void TypeUntilEnd(char key);

 private:
  bool ReadSome(int timeout_ms);

  int master_ = -1;
  int pid_ = -1;
  bool ended_ = false;
  std::string output_;
};

}  // namespace fnissare::bench
