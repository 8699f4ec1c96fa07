// `fnissare --story` against files of three sizes, the largest a terabyte of holes: the time of
// one run and the program's peak memory, which should not grow with the file.
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr off_t kRecord = 1680;
constexpr int kRuns = 25;

struct Measured {
  double median_ms = 0;
  long peak_kb = 0;
  bool all_ok = true;
};

// Runs the program in `dir` with its output thrown away.
Measured RunStory(const fs::path& dir) {
  Measured measured;
  std::vector<double> times;
  for (int i = 0; i < kRuns; ++i) {
    std::fflush(stdout);
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
      if (chdir(dir.c_str()) != 0) _exit(126);
      if (!freopen("/dev/null", "w", stdout)) _exit(126);
      execl(FNISSARE_EXE, FNISSARE_EXE, "--story", "4", static_cast<char*>(nullptr));
      _exit(127);
    }
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    times.push_back(
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
            .count());
    measured.peak_kb = std::max(measured.peak_kb, usage.ru_maxrss);
    measured.all_ok = measured.all_ok && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }
  std::sort(times.begin(), times.end());
  measured.median_ms = times[times.size() / 2];
  return measured;
}

}  // namespace

int main() {
  std::string pattern = (fs::temp_directory_path() / "story_option_bench_XXXXXX").string();
  if (!mkdtemp(pattern.data())) return 1;
  const fs::path dir = pattern;
  const fs::path file = dir / "RIM.DAT";
  std::printf("%16s %12s %12s %12s\n", "RIM.DAT bytes", "records", "median ms", "peak MB");
  int failed = 0;
  double smallest_ms = 0;
  for (const off_t records : {off_t{1}, off_t{100000}, (off_t{1} << 40) / kRecord}) {
    // Every record a story of letters would be as good; holes read as blank pages and cost the
    // disk nothing.
    std::ofstream(file, std::ios::binary | std::ios::trunc) << std::string(kRecord, 'a');
    if (truncate(file.c_str(), records * kRecord) != 0) return 1;
    const Measured measured = RunStory(dir);
    if (smallest_ms == 0) smallest_ms = measured.median_ms;
    std::printf("%16lld %12lld %12.2f %12.1f   (%.2f x the time for one record)\n",
                static_cast<long long>(records * kRecord), static_cast<long long>(records),
                measured.median_ms, static_cast<double>(measured.peak_kb) / 1024,
                measured.median_ms / smallest_ms);
    if (!measured.all_ok) {
      std::printf("fnissare --story did not end with status 0\n");
      failed = 1;
    }
  }
  fs::remove_all(dir);
  return failed;
}
