/*
 * Prepares a child's arguments and environment, turns the forked child into the program, and
 * collects how it ended. A PreparedExec is constructed before fork, and its ExecInChild runs in
 * the child and reports a failed step only through its exit status. In the parent, TryReap polls
 * for the end and KillAndReap forces it; both decode the wait status through
 * ExitStatus::FromWaitStatus.
 */
#include "child_process.h"

#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <sstream>

extern char** environ;

namespace fnissare::e2e {

namespace {

// Variables that would make the program believe it runs elsewhere than in our terminal.
constexpr const char* kDroppedVariables[] = {"TERM",         "COLORTERM",   "LINES",
                                             "COLUMNS",      "TMUX",        "STY",
                                             "TERM_PROGRAM", "VTE_VERSION", "WINDOWID"};

std::string NameOf(const std::string& assignment) {
  return assignment.substr(0, assignment.find('='));
}

}  // namespace

// Exit status 3 gives exited with code 3; death by SIGKILL gives signal 9 and leaves code at -1.
// The wait status knows nothing of a timeout, so timed_out stays false here.
ExitStatus ExitStatus::FromWaitStatus(int status) {
  ExitStatus result;
  if (WIFEXITED(status)) {
    result.exited = true;
    result.code = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    result.signal = WTERMSIG(status);
  }
  return result;
}

std::string ExitStatus::ToString() const {
  std::ostringstream out;
  if (exited) {
    out << "exit status " << code;
  } else if (signal != 0) {
    out << "killed by signal " << signal << " (" << strsignal(signal) << ")";
  } else {
    out << "not ended";
  }
  if (timed_out) out << ", after a timeout";
  return out.str();
}

std::ostream& operator<<(std::ostream& out, const ExitStatus& status) {
  return out << status.ToString();
}

std::optional<uid_t> UnprivilegedUser() {
  if (geteuid() != 0) return std::nullopt;
  return 65534;  // nobody
}

PreparedExec::PreparedExec(const ChildCommand& command)
    : working_dir_(command.working_dir),
      closed_streams_(command.closed_streams),
      file_size_limit_(command.file_size_limit),
      user_(command.user),
      group_(command.group),
      umask_(command.umask),
      ignored_signals_(command.ignored_signals) {
  // Keyed by name, with the whole NAME=value as the value, so that each later step overrides the
  // earlier ones: inherited variables, dropped ones, fixed ones, then the command's own.
  std::map<std::string, std::string> env;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    std::string assignment = *entry;
    env[NameOf(assignment)] = assignment;
  }
  for (const char* name : kDroppedVariables) env.erase(name);
  env["TERM"] = "TERM=xterm-256color";
  env[kSkipTitlePauses] = std::string(kSkipTitlePauses) + "=1";
  env[kInstalledStories] = std::string(kInstalledStories) + "=" + kNoInstalledStories;
  env[kNoEndHint] = std::string(kNoEndHint) + "=1";
  for (const auto& [name, value] : command.env) {
    if (value) {
      env[name] = name + "=" + *value;
    } else {
      env.erase(name);
    }
  }

  strings_ = command.argv;
  const size_t argc = strings_.size();
  for (auto& [name, assignment] : env) strings_.push_back(assignment);
  // Pointers are taken only once strings_ is complete, because a push_back that reallocates would
  // leave them dangling. With two arguments, indexes 0 and 1 go to argv_ and the rest to envp_.
  for (size_t i = 0; i < strings_.size(); ++i) {
    (i < argc ? argv_ : envp_).push_back(strings_[i].data());
  }
  argv_.push_back(nullptr);
  envp_.push_back(nullptr);
}

void PreparedExec::ExecInChild() const {
  closefrom(3);
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  // Ignored signals and the signal mask survive execve, so both are reset. The calls for SIGKILL
  // and SIGSTOP fail, which does no harm.
  for (int sig = 1; sig < NSIG; ++sig) sigaction(sig, &default_action, nullptr);
  for (const int sig : ignored_signals_) signal(sig, SIG_IGN);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  if (file_size_limit_) {
    const rlimit limit{*file_size_limit_, *file_size_limit_};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(125);
    // With the signal ignored, a write beyond the limit fails with EFBIG instead of ending the
    // program.
    signal(SIGXFSZ, SIG_IGN);
  }
  if (user_) {
    const gid_t group = group_.value_or(static_cast<gid_t>(*user_));
    // The user comes last: after setuid the process may no longer change its groups.
    if (setgroups(0, nullptr) != 0 || setgid(group) != 0 || setuid(*user_) != 0) _exit(125);
  }
  if (umask_) umask(*umask_);
  for (const int fd : closed_streams_) close(fd);
  // Runs after the change of user, so that user needs access to the directory. A relative argv[0]
  // is then looked up from here, as execve does not search PATH.
  if (!working_dir_.empty() && chdir(working_dir_.c_str()) != 0) _exit(126);
  execve(argv_[0], argv_.data(), envp_.data());
  _exit(127);
}

ExitStatus KillAndReap(pid_t pid) {
  kill(-pid, SIGKILL);
  kill(pid, SIGKILL);  // in case it died before it could lead its own group
  int status = 0;
  // A child that had already exited before the kill still yields its own exit status.
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return ExitStatus::FromWaitStatus(status);
}

std::optional<ExitStatus> TryReap(pid_t pid) {
  int status = 0;
  pid_t done;
  do {
    done = waitpid(pid, &status, WNOHANG);
  } while (done < 0 && errno == EINTR);
  // With WNOHANG, waitpid returns 0 while the child runs.
  if (done != pid) return std::nullopt;
  return ExitStatus::FromWaitStatus(status);
}

// The condition is tested before the clock, so it is tried at least once even with a zero timeout,
// and once more after the last sleep.
bool Eventually(const std::function<bool()>& holds, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (holds()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    poll(nullptr, 0, 5);
  }
}

}  // namespace fnissare::e2e
