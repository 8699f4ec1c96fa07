// Starting the program under test as a child process, and how it ended.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace fnissare::e2e {

using namespace std::chrono_literals;

// Generous: the program under test is built with sanitizers.
inline constexpr std::chrono::milliseconds kDefaultTimeout = 10s;
inline constexpr std::chrono::milliseconds kExitTimeout = 20s;

// How a child ended, decoded from its wait status.
struct ExitStatus {
  bool exited = false;  // ended by exit(); `code` holds the status
  int code = -1;
  int signal = 0;          // the signal that ended it, when it did not exit
  bool timed_out = false;  // it did not end in time and was killed

  static ExitStatus FromWaitStatus(int status);
  bool ExitedWith(int expected) const { return exited && code == expected && !timed_out; }
  std::string ToString() const;
};
std::ostream& operator<<(std::ostream& out, const ExitStatus& status);

// Set for every child unless its command removes it (KeepTitlePauses): the program of the test
// build then goes on at once from the title screens and the farewell instead of holding each.
inline constexpr char kSkipTitlePauses[] = "FNISSARE_TEST_SKIP_TITLE_PAUSES";

// Set for every child to a folder that does not exist, unless its command sets another or
// removes it: the program of the test build then has no installed stories, whatever this machine
// has installed.
inline constexpr char kInstalledStories[] = "FNISSARE_TEST_DATA_DIR";
inline constexpr char kNoInstalledStories[] = "/nonexistent/fnissare-installed";

// Set for every child unless its command removes it: the program of the test build then leaves
// out the line a run where no story was ends with, so that the screens and streams tests compare
// stay as they were; the tests of that line remove it.
inline constexpr char kNoEndHint[] = "FNISSARE_TEST_NO_END_HINT";

// What to run and where. The environment is the test's own with the terminal variables fixed:
// TERM=xterm-256color, COLORTERM, LINES, COLUMNS and multiplexer variables removed, and
// kSkipTitlePauses, kInstalledStories and kNoEndHint set; `env` then sets (a value) or removes
// (none) single variables on top.
struct ChildCommand {
  std::vector<std::string> argv;  // argv[0] is the path of the program
  std::string working_dir;        // empty: the test's own
  std::map<std::string, std::optional<std::string>> env;
  // Of descriptors 0-2: left closed when the program starts.
  std::vector<int> closed_streams;
  // A limit on the size of any file the program writes (RLIMIT_FSIZE), with SIGXFSZ ignored.
  std::optional<rlim_t> file_size_limit;
  // Run under this user and group instead of the test's own (the test must be root); the
  // group is the user's number unless `group` names another.
  std::optional<uid_t> user;
  std::optional<gid_t> group;
  std::optional<mode_t> umask;  // the test's own when none
  // Signals the program starts with ignored, for a test about something else, whose program
  // must not be ended by a signal meant for another: a process whose number it now has.
  std::vector<int> ignored_signals;
};

// For a test that looks at the title screens, the farewell or their pauses: the program holds
// each screen as a user sees it.
inline void KeepTitlePauses(ChildCommand& command) { command.env[kSkipTitlePauses] = std::nullopt; }

// The user to run as where a test needs permissions that bind: none when the test itself is no
// administrator, whom modes do not bind.
std::optional<uid_t> UnprivilegedUser();

// The argument and environment arrays, built before fork so that the child only calls
// async-signal-safe functions.
class PreparedExec {
 public:
  explicit PreparedExec(const ChildCommand& command);
  PreparedExec(const PreparedExec&) = delete;
  PreparedExec& operator=(const PreparedExec&) = delete;

  // In the child, after its descriptors 0-2 are in place: closes every other descriptor and
  // those of 0-2 the command asks for, resets signal dispositions (but those to ignore) and the
  // mask, sets the limit,
  // the user and the umask, changes directory and execs. Never returns (126 when the
  // directory is missing, 127 when exec fails).
  [[noreturn]] void ExecInChild() const;

 private:
  std::vector<std::string> strings_;
  std::vector<char*> argv_;
  std::vector<char*> envp_;
  std::string working_dir_;
  std::vector<int> closed_streams_;
  std::optional<rlim_t> file_size_limit_;
  std::optional<uid_t> user_;
  std::optional<gid_t> group_;
  std::optional<mode_t> umask_;
  std::vector<int> ignored_signals_;
};

// Kills the child's whole process group (it leads one after setsid) and reaps the child.
ExitStatus KillAndReap(pid_t pid);

// Reaps the child when it has ended; none while it still runs.
std::optional<ExitStatus> TryReap(pid_t pid);

// Looks at a condition every few milliseconds until it holds; false when it does not in time.
bool Eventually(const std::function<bool()>& holds,
                std::chrono::milliseconds timeout = kDefaultTimeout);

}  // namespace fnissare::e2e
