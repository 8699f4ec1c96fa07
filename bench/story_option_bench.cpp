// `fnissare --story` against files of three sizes, the largest a terabyte of holes: the time of
// one run and the program's peak memory, which should not grow with the file. Then `--story
// --short` where half the stories are short, whose time should not grow with the file either,
// and where few are, which reads the file through.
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

// Runs the program in `dir` with `args` and its output thrown away.
Measured RunStory(const fs::path& dir, std::vector<const char*> args) {
  args.insert(args.begin(), FNISSARE_EXE);
  args.push_back(nullptr);
  Measured measured;
  std::vector<double> times;
  for (int i = 0; i < kRuns; ++i) {
    std::fflush(stdout);
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
      if (chdir(dir.c_str()) != 0) _exit(126);
      if (!freopen("/dev/null", "w", stdout)) _exit(126);
      execv(FNISSARE_EXE, const_cast<char* const*>(args.data()));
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
    const Measured measured = RunStory(dir, {"--story", "4"});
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

  // A short story of one row and a long one of 200 characters, by turns, or one short story in
  // every `long_ones` + 1.
  const auto write_stories = [&](off_t records, off_t long_ones) {
    std::string shorter(kRecord, ' ');
    shorter.replace(0, 5, "Kort.");
    const std::string longer = std::string(200, 'x') + std::string(kRecord - 200, ' ');
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    for (off_t n = 0; n < records; ++n) out << (n % (long_ones + 1) == 0 ? shorter : longer);
  };
  struct ShortCase {
    const char* what;
    off_t written;    // records of stories, from the start
    off_t records;    // the file's size in records, holes after the stories
    off_t long_ones;  // long stories after each short one
  };
  const ShortCase cases[] = {
      {"half short", 1000, 1000, 1},
      {"half short", 100000, 100000, 1},
      {"half short, then holes", 1000, (off_t{1} << 40) / kRecord, 1},
      {"1 short in 100,000", 100000, 100000, 99999},
  };
  std::printf("\n--story 4 --short\n%16s %12s %12s %12s   %s\n", "RIM.DAT bytes", "records",
              "median ms", "peak MB", "stories");
  double first_ms = 0;
  double terabyte_ms = 0;
  for (const ShortCase& c : cases) {
    write_stories(c.written, c.long_ones);
    if (truncate(file.c_str(), c.records * kRecord) != 0) return 1;
    const Measured measured = RunStory(dir, {"--story", "4", "--short"});
    if (first_ms == 0) first_ms = measured.median_ms;
    if (c.records > c.written) terabyte_ms = measured.median_ms;
    std::printf("%16lld %12lld %12.2f %12.1f   %s\n", static_cast<long long>(c.records * kRecord),
                static_cast<long long>(c.records), measured.median_ms,
                static_cast<double>(measured.peak_kb) / 1024, c.what);
    if (!measured.all_ok) {
      std::printf("fnissare --story 4 --short did not end with status 0\n");
      failed = 1;
    }
  }
  // Holes are empty stories and so short: past its first records the terabyte holds more short
  // stories than half, which only makes fewer draws miss. Each draw costs the same anywhere.
  std::printf("a terabyte against 1,000 records: %.2f x (goal: the same time, within 1.5 x)\n",
              terabyte_ms / first_ms);
  if (terabyte_ms > 1.5 * first_ms) failed = 1;
  fs::remove_all(dir);
  return failed;
}
