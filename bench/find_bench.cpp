// `fnissare --find` against `grep -c -i -F`, and `fnissare --find -E` against `grep -c -i -E`
// with the same pattern, over the same story file, run by turns in one run; and the peak memory
// of --find, --find -E and --list for a small file and a huge sparse one, which should be the
// same: they read a file front to back holding one story at a time.
#include <fcntl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "goal_table.h"
#include "scratch_folder.h"
#include "shipped_stories.h"

namespace {

namespace fs = std::filesystem;
using fnissare::bench::Format;

constexpr int kRuns = 9;
constexpr int64_t kFindRecords = 100000;
constexpr int64_t kSmallRecords = 1000;
constexpr int64_t kHugeRecords = 2000000;
// In every shipped category, in several stories.
constexpr char kText[] = "och";
// Alternatives and a bracket with a letter beyond ASCII; several shipped stories match.
constexpr char kPattern[] = "k[aä]tt|hund";

struct Child {
  pid_t pid = -1;
  int held = -1;  // the read end of the pipe of the stream held, or -1
};

// Starts `argv` in `folder`, its output thrown away. With `hold` (1 or 2), that stream goes to a
// pipe filled to the brim, so that the child's first write there waits until it is read.
Child Start(const std::vector<std::string>& argv, const fs::path& folder, int hold = 0) {
  int pipe_ends[2] = {-1, -1};
  if (hold != 0) {
    if (pipe2(pipe_ends, O_CLOEXEC) != 0) throw std::runtime_error("no pipe");
    fcntl(pipe_ends[1], F_SETFL, O_NONBLOCK);
    const std::string fill(4096, 'x');
    while (write(pipe_ends[1], fill.data(), fill.size()) > 0) {
    }
    while (write(pipe_ends[1], fill.data(), 1) > 0) {
    }
    fcntl(pipe_ends[1], F_SETFL, 0);
  }
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  std::fflush(stdout);
  const pid_t pid = fork();
  if (pid == 0) {
    const int null = open("/dev/null", O_RDWR);
    if (null < 0 || chdir(folder.c_str()) != 0) _exit(126);
    dup2(null, STDIN_FILENO);
    dup2(hold == STDOUT_FILENO ? pipe_ends[1] : null, STDOUT_FILENO);
    dup2(hold == STDERR_FILENO ? pipe_ends[1] : null, STDERR_FILENO);
    execvp(args[0], args.data());
    _exit(127);
  }
  if (hold != 0) close(pipe_ends[1]);
  return {pid, pipe_ends[0]};
}

bool EndedWell(pid_t pid, int status_wanted) {
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == status_wanted;
}

// The median seconds of a run of `argv`, and whether every run ended with `status_wanted`.
struct Timed {
  std::vector<double> seconds;
  bool ok = true;
  double Median() {
    std::sort(seconds.begin(), seconds.end());
    return seconds[seconds.size() / 2];
  }
};

void TimeOnce(Timed& timed, const std::vector<std::string>& argv, const fs::path& folder,
              int status_wanted) {
  const auto start = std::chrono::steady_clock::now();
  const Child child = Start(argv, folder);
  timed.ok = EndedWell(child.pid, status_wanted) && timed.ok;
  timed.seconds.push_back(
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
}

// The field of /proc/PID/status, in kB.
long StatusField(pid_t pid, const std::string& field) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with(field + ":")) return std::atol(line.c_str() + field.size() + 1);
  }
  return -1;
}

// Whether the child waits in a write to `fd`.
bool WaitsToWrite(pid_t pid, int fd) {
  std::ifstream syscall("/proc/" + std::to_string(pid) + "/syscall");
  std::string number;
  std::string first;
  syscall >> number >> first;
  return number == std::to_string(SYS_write) && first == Format("0x%x", fd);
}

// The program's peak memory in kB, read when it has read its file through and waits to write
// to `fd` (--find's count on standard error, --list's table on standard output); -1 when it
// never got there or did not end with status 0.
long PeakAtTheEnd(const std::vector<std::string>& argv, const fs::path& folder, int fd) {
  const Child child = Start(argv, folder, fd);
  long peak = -1;
  for (int wait = 0; wait < 120000; ++wait) {
    if (WaitsToWrite(child.pid, fd)) {
      peak = StatusField(child.pid, "VmHWM");
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  char drain[4096];
  while (read(child.held, drain, sizeof drain) > 0) {
  }
  close(child.held);
  return EndedWell(child.pid, 0) ? peak : -1;
}

// A folder for the huge file where holes read back without filling the page cache.
fs::path HugeFolder(const fs::path& scratch) {
  const fs::path shared = "/dev/shm";
  return fs::is_directory(shared) && access(shared.c_str(), W_OK) == 0 ? shared : scratch;
}

}  // namespace

int main() {
  fnissare::bench::ScratchFolder scratch(false);
  const fs::path folder = scratch.path();
  setenv("LC_ALL", "C.UTF-8", 1);
  fnissare::bench::WriteRecordFile(folder / "DET_DU.DAT", kFindRecords);
  const std::string program = FNISSARE_EXE;
  const std::string file = (folder / "DET_DU.DAT").string();

  // By turns, so that both meet the machine in the same state.
  Timed find;
  Timed grep;
  Timed find_e;
  Timed grep_e;
  for (int run = 0; run < kRuns; ++run) {
    TimeOnce(find, {program, "--find", kText, "1"}, folder, 0);
    TimeOnce(grep, {"grep", "-c", "-i", "-F", kText, file}, folder, 0);
    TimeOnce(find_e, {program, "--find", "-E", kPattern, "1"}, folder, 0);
    TimeOnce(grep_e, {"grep", "-c", "-i", "-E", kPattern, file}, folder, 0);
  }
  const double find_s = find.Median();
  const double grep_s = grep.Median();
  const double find_e_s = find_e.Median();
  const double grep_e_s = grep_e.Median();

  fnissare::bench::GoalTable table;
  table.Add(Format("--find over %lld records", static_cast<long long>(kFindRecords)),
            Format("%.1f ms", find_s * 1e3), "", std::nullopt);
  table.Add("grep -c -i -F over the same file", Format("%.1f ms", grep_s * 1e3), "", std::nullopt);
  table.Add("--find time / grep's", find.ok ? Format("%.2f", find_s / grep_s) : "failed", "<= 2",
            find.ok && grep.ok && find_s <= 2 * grep_s);
  table.Add("--find -E over the same file", Format("%.1f ms", find_e_s * 1e3), "", std::nullopt);
  table.Add("grep -c -i -E over the same file", Format("%.1f ms", grep_e_s * 1e3), "",
            std::nullopt);
  table.Add("--find -E time / grep -E's",
            find_e.ok ? Format("%.2f", find_e_s / grep_e_s) : "failed", "<= 2",
            find_e.ok && grep_e.ok && find_e_s <= 2 * grep_e_s);

  // The small file in a folder of its own, the huge one beside it, each the only story file.
  const fs::path small_folder = folder / "small";
  fs::create_directory(small_folder);
  fnissare::bench::WriteRecordFile(small_folder / "DET_DU.DAT", kSmallRecords);
  std::string pattern = (HugeFolder(folder) / "fnissare-find-bench-XXXXXX").string();
  if (!mkdtemp(pattern.data())) return 1;
  const fs::path huge_folder = pattern;
  // The small file's stories, then holes: the same stories found, in a file 2000 times as long.
  fs::copy_file(small_folder / "DET_DU.DAT", huge_folder / "DET_DU.DAT");
  if (truncate((huge_folder / "DET_DU.DAT").c_str(), off_t{kHugeRecords} * 1680) != 0) return 1;
  // A goal missed fails `make bench`, as a run that failed does.
  int failed = find.ok && grep.ok && find_s <= 2 * grep_s ? 0 : 1;
  failed |= find_e.ok && grep_e.ok && find_e_s <= 2 * grep_e_s ? 0 : 1;
  for (const std::string option : {"--find", "--find -E", "--list"}) {
    const bool finds = option.starts_with("--find");
    std::vector<std::string> argv = {program, "--find"};
    if (option == "--find") argv.push_back(kText);
    if (option == "--find -E") argv.insert(argv.end(), {"-E", kPattern});
    if (option == "--list") argv = {program, "--list"};
    argv.push_back("1");
    const int held = finds ? STDERR_FILENO : STDOUT_FILENO;
    const long small_kb = PeakAtTheEnd(argv, small_folder, held);
    const long huge_kb = PeakAtTheEnd(argv, huge_folder, held);
    const bool measured = small_kb > 0 && huge_kb > 0;
    const double ratio = measured ? static_cast<double>(huge_kb) / small_kb : 0;
    failed |= measured && ratio <= 1.05 ? 0 : 1;
    table.Add(
        Format("%s peak, %lld records", option.c_str(), static_cast<long long>(kSmallRecords)),
        Format("%ld kB", small_kb), "", std::nullopt);
    table.Add(Format("%s peak, %lld records (sparse)", option.c_str(),
                     static_cast<long long>(kHugeRecords)),
              Format("%ld kB", huge_kb), "", std::nullopt);
    table.Add(Format("%s peak, huge / small", option.c_str()),
              measured ? Format("%.3f", ratio) : "not measured", "<= 1.05",
              measured && ratio <= 1.05);
  }
  fs::remove_all(huge_folder);
  table.Print();
  return failed;
}
