// `fnissare --story` against files of three sizes, the largest a terabyte of holes: the time of
// one run and the program's peak memory, which should not grow with the file. Then `--story
// --short` where half the stories are short, whose time should not grow with the file either,
// and where few are, which reads the file through. Last, one story of 200,000 pages against one
// of a single page, by turns: the peak memory of --story, --long, --find and --list, which
// should be the same, and the time of the long one as so many times that of the short one.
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

// Runs the program in `dir` with `args` and its output thrown away, `runs` times.
Measured RunStory(const fs::path& dir, std::vector<const char*> args, int runs = kRuns) {
  args.insert(args.begin(), FNISSARE_EXE);
  args.push_back(nullptr);
  Measured measured;
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    std::fflush(stdout);
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
      if (chdir(dir.c_str()) != 0) _exit(126);
      if (!freopen("/dev/null", "w", stdout) || !freopen("/dev/null", "w", stderr)) _exit(126);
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
  // Holes are blank pages and no stories, and the draws pass them over: the terabyte is drawn
  // from as its first 1,000 records are. Each draw costs the same anywhere.
  std::printf("a terabyte against 1,000 records: %.2f x (goal: the same time, within 1.5 x)\n",
              terabyte_ms / first_ms);
  if (terabyte_ms > 1.5 * first_ms) failed = 1;

  // One story, each page of it a row of text, on 1 page, on 20,000 and on 200,000 pages that
  // each go on to the next but the last, as records made by other means may be. Whatever a run
  // holds, a run of records and a piece of output, it holds for any story of more than a few
  // pages: ten times the pages, the same peak.
  const auto write_story = [](const fs::path& path, off_t pages) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    for (off_t n = 1; n <= pages; ++n) {
      std::string page(kRecord, ' ');
      const std::string row = "Sida " + std::to_string(n) + " av en lång historia.";
      page.replace(0, row.size(), row);
      if (n < pages) page.replace(kRecord - 2, 2, std::string("\xFF\0", 2));
      out << page;
    }
  };
  constexpr off_t kLongStory = 200000;
  const off_t page_counts[] = {1, kLongStory / 10, kLongStory};
  std::vector<fs::path> folders;
  fs::remove(file);
  for (const off_t pages : page_counts) {
    folders.push_back(dir / std::to_string(pages));
    fs::create_directory(folders.back());
    write_story(folders.back() / "RIM.DAT", pages);
  }
  std::printf("\none story of 1, %lld and %lld pages, by turns\n%-22s %9s %9s %7s %9s %9s %9s\n",
              static_cast<long long>(kLongStory / 10), static_cast<long long>(kLongStory), "",
              "1 p. ms", "long ms", "time x", "1 p. kB", "1/10 kB", "long kB");
  const std::vector<std::vector<const char*>> options = {{"--story", "4"},
                                                         {"--story", "4", "--long", "-n", "3"},
                                                         {"--find", "sida", "4"},
                                                         {"--list", "4"}};
  constexpr int kTurns = 7;
  for (const std::vector<const char*>& args : options) {
    std::vector<std::vector<double>> times(folders.size());
    // The median of the turns' peaks: one run's peak may come out a few dozen pages off.
    std::vector<std::vector<long>> peaks(folders.size());
    bool all_ok = true;
    for (int turn = 0; turn < kTurns; ++turn) {
      for (size_t f = 0; f < folders.size(); ++f) {
        const Measured measured = RunStory(folders[f], args, 1);
        times[f].push_back(measured.median_ms);
        peaks[f].push_back(measured.peak_kb);
        all_ok = all_ok && measured.all_ok;
      }
    }
    for (std::vector<double>& ms : times) std::sort(ms.begin(), ms.end());
    std::vector<long> peak_kb;
    for (std::vector<long>& kb : peaks) {
      std::sort(kb.begin(), kb.end());
      peak_kb.push_back(kb[kTurns / 2]);
    }
    const double one_ms = times.front()[kTurns / 2];
    const double long_ms = times.back()[kTurns / 2];
    std::string what;
    for (const char* arg : args) what += std::string(what.empty() ? "" : " ") + arg;
    std::printf("%-22s %9.2f %9.2f %7.1f %9ld %9ld %9ld\n", what.c_str(), one_ms, long_ms,
                long_ms / one_ms, peak_kb[0], peak_kb[1], peak_kb[2]);
    if (!all_ok) {
      std::printf("fnissare %s did not end with status 0\n", what.c_str());
      failed = 1;
    }
    if (static_cast<double>(peak_kb[2]) > 1.05 * static_cast<double>(peak_kb[0])) {
      std::printf(
          "fnissare %s: peak memory grows with the story (goal: 200,000 pages within "
          "1.05 x of one page)\n",
          what.c_str());
      failed = 1;
    }
  }
  fs::remove_all(dir);
  return failed;
}
