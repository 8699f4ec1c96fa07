// Packing large generated collections with the built fnissare-pack, beside two references built
// from the same sources: one that opens ICU at its start, as the packer did while it linked ICU,
// and one that never opens it, as before ICU, for the collection that needs none of it. Stories
// a second (of the packer's own CPU time) and peak memory, each packer's best of several runs
// taken by turns, and the instructions each executes on the smaller collection, counted under
// callgrind, against which "as fast" is held.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "goal_table.h"

namespace {

namespace fs = std::filesystem;
using fnissare::bench::Format;

// Words of Swedish text: letters code page 437 has, dashes, quotes and an ellipsis it lacks, and
// an overstruck word.
const std::vector<std::string> kSwedishWords = {
    "och",  "det",   "var",     "en",       "gång",       "älg",     "som", "ville",
    "bli",  "ren",   "köpte",   "tvål",     "–",          "“citat”", "…",   "_\bu_\bn_\bd_\be_\br",
    "x",    "sådär", "fnissar", "historia", "berättelse", "rimmar",  "på",  "katt",
    "hatt", "åsna",  "ö"};

// The same with a word of Cyrillic and a letter of Latin that code page 437 lacks, which need ICU.
std::vector<std::string> MixedWords() {
  std::vector<std::string> words = kSwedishWords;
  words.insert(words.begin() + 15, {"Dvořák", "Жук"});
  return words;
}

struct Kind {
  const char* name;
  std::vector<std::string> words;
  bool needs_icu;
};

// One story: mostly short, some with rows past 80 columns, some taller than a page.
std::string Story(std::mt19937& random, const std::vector<std::string>& words) {
  std::uniform_int_distribution<int> kind(0, 9);
  const int k = kind(random);
  const int rows = k < 7 ? 3 + k : (k == 7 ? 25 : 45);
  const int width = k == 6 ? 160 : 60;
  std::uniform_int_distribution<size_t> word(0, words.size() - 1);
  std::uniform_int_distribution<int> extra(0, 20);
  std::string text;
  for (int r = 0; r < rows; ++r) {
    const int target = width + extra(random);
    size_t row_start = text.size();
    if (r % 5 == 4) {
      text += "\n";  // a blank row now and then
      continue;
    }
    while (text.size() - row_start < static_cast<size_t>(target)) text += words[word(random)] + " ";
    text.back() = '\n';
  }
  return text + "%\n";
}

void WriteCollection(const fs::path& path, const Kind& kind, size_t stories) {
  std::mt19937 random(20261221);
  std::ofstream out(path, std::ios::binary);
  for (size_t s = 0; s < stories; ++s) out << Story(random, kind.words);
}

struct Packer {
  const char* name;
  const char* exe;
  bool needs_no_icu_text;  // packs only what needs no ICU the same as the others
};
const Packer kPackers[] = {
    {"without ICU (before)", FNISSARE_PACK_WITHOUT_ICU_EXE, true},
    {"ICU at start (today)", FNISSARE_PACK_ICU_AT_START_EXE, false},
    {"ICU when needed (now)", FNISSARE_PACK_EXE, false},
};
constexpr size_t kNow = 2;

struct Run {
  double seconds = 0;
  long peak_kb = 0;
  bool ok = false;
};

// The child's peak is its ru_maxrss, which also counts what it shared with this small process
// before exec: nothing here holds more than a few kB of its own.
Run Pack(const Packer& packer, const fs::path& in, const fs::path& out) {
  Run run;
  std::fflush(stdout);
  const pid_t pid = fork();
  if (pid == 0) {
    // Its report line, the same for every run, would only hide the table.
    const int null = open("/dev/null", O_WRONLY);
    if (null >= 0) dup2(null, STDERR_FILENO);
    execl(packer.exe, packer.exe, "-q", in.c_str(), out.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  if (pid < 0 || wait4(pid, &status, 0, &usage) != pid) return run;
  // The packer's own CPU time: the wall clock adds whatever else the machine did meanwhile.
  const auto cpu = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
  run.seconds = cpu(usage.ru_utime) + cpu(usage.ru_stime);
  run.peak_kb = usage.ru_maxrss;
  run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return run;
}

// The instructions the packer executes on `in`, as callgrind counts them; 0 when it could not
// be counted. Unlike a time, the count is the same on every run, so two packers that do the same
// work compare as equal and not by the luck of the machine.
uint64_t Instructions(const Packer& packer, const fs::path& in, const fs::path& out) {
  const fs::path log = out.string() + ".callgrind";
  std::fflush(stdout);
  const pid_t pid = fork();
  if (pid == 0) {
    const int null = open("/dev/null", O_WRONLY);
    if (null >= 0) dup2(null, STDOUT_FILENO);
    const int err = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (err >= 0) dup2(err, STDERR_FILENO);
    execlp("valgrind", "valgrind", "--tool=callgrind", "--callgrind-out-file=/dev/null", packer.exe,
           "-q", in.c_str(), out.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) ||
      WEXITSTATUS(status) != 0) {
    return 0;
  }
  std::ifstream text(log);
  uint64_t count = 0;
  for (std::string line; std::getline(text, line);) {
    const size_t at = line.find("Collected : ");
    if (at != std::string::npos) count = std::stoull(line.substr(at + 12));
  }
  fs::remove(log);
  return count;
}

bool SameBytes(const fs::path& a, const fs::path& b) {
  std::ifstream one(a, std::ios::binary);
  std::ifstream other(b, std::ios::binary);
  return one && other &&
         std::equal(std::istreambuf_iterator<char>(one), std::istreambuf_iterator<char>(),
                    std::istreambuf_iterator<char>(other), std::istreambuf_iterator<char>());
}

struct Best {
  double seconds = 0;
  long peak_kb = 0;
  bool ok = true;
  void Add(const Run& run) {
    ok = ok && run.ok;
    if (seconds == 0 || run.seconds < seconds) seconds = run.seconds;
    if (peak_kb == 0 || run.peak_kb < peak_kb) peak_kb = run.peak_kb;
  }
};

constexpr size_t kSmall = 10000;
constexpr size_t kLarge = 100000;
constexpr int kRounds = 9;
// The dynamic loader's own lookups differ between the packers by their names and paths, by
// some 0.005 % of a pack of 10,000 stories; any work the packing itself added costs more.
constexpr double kLoaderWork = 0.0001;

}  // namespace

int main() {
  std::string pattern = (fs::temp_directory_path() / "pack_bench_XXXXXX").string();
  if (!mkdtemp(pattern.data())) return 1;
  const fs::path dir = pattern;
  const Kind kinds[] = {{"Swedish", kSwedishWords, false}, {"mixed scripts", MixedWords(), true}};
  fnissare::bench::GoalTable table;
  bool failed = false;
  for (const Kind& kind : kinds) {
    std::vector<const Packer*> packers;
    for (const Packer& packer : kPackers) {
      if (!packer.needs_no_icu_text || !kind.needs_icu) packers.push_back(&packer);
    }
    uint64_t instructions[std::size(kPackers)] = {};
    Best small[std::size(kPackers)];
    Best large[std::size(kPackers)];
    for (const auto& [stories, best] : {std::pair{kSmall, small}, std::pair{kLarge, large}}) {
      const fs::path in = dir / "collection.txt";
      WriteCollection(in, kind, stories);
      if (stories == kSmall) {
        for (const Packer* packer : packers) {
          const size_t p = static_cast<size_t>(packer - kPackers);
          const fs::path out = dir / ("COUNTED" + std::to_string(p) + ".DAT");
          instructions[p] = Instructions(*packer, in, out);
          fs::remove(out);
        }
      }
      // By turns, and in the other order every second round, so that none always follows the
      // same one and each meets the machine in the same state.
      for (int round = 0; round < kRounds; ++round) {
        std::vector<const Packer*> order = packers;
        if (round % 2 == 1) std::reverse(order.begin(), order.end());
        for (const Packer* packer : order) {
          const size_t p = static_cast<size_t>(packer - kPackers);
          // Each packs into a new file: one there would first be read, to carry its stories over.
          const fs::path out = dir / ("OUT" + std::to_string(p) + ".DAT");
          fs::remove(out);
          best[p].Add(Pack(*packer, in, out));
        }
      }
      // A reference is a fair one only where it packs the same records.
      for (const Packer* packer : packers) {
        const size_t p = static_cast<size_t>(packer - kPackers);
        const fs::path out = dir / ("OUT" + std::to_string(p) + ".DAT");
        if (!SameBytes(out, dir / ("OUT" + std::to_string(kNow) + ".DAT"))) {
          std::printf("%s, %s: the records differ from the packer's\n", kind.name, packer->name);
          best[p].ok = false;
        }
      }
      for (const Packer* packer : packers) {
        fs::remove(dir / ("OUT" + std::to_string(packer - kPackers) + ".DAT"));
      }
      fs::remove(in);
    }
    for (const Packer* packer : packers) {
      const size_t p = static_cast<size_t>(packer - kPackers);
      failed = failed || !small[p].ok || !large[p].ok;
      table.Add(Format("%s, %s: stories/s, %zu stories", kind.name, packer->name, kLarge),
                large[p].ok ? Format("%.0f", kLarge / large[p].seconds) : "failed", "",
                std::nullopt);
      table.Add(Format("%s, %s: peak, %zu / %zu stories", kind.name, packer->name, kSmall, kLarge),
                Format("%.1f / %.1f MB", small[p].peak_kb / 1024.0, large[p].peak_kb / 1024.0), "",
                std::nullopt);
    }
    // Against the packer of before for text that needs no ICU, and of today for text that does.
    const size_t peer = kind.needs_icu ? 1 : 0;
    const double speed = large[peer].seconds / large[kNow].seconds;
    const bool measured = large[kNow].ok && large[peer].ok;
    // Two packers doing the same work differ by some 3 % in time from run to run on a shared
    // machine, so the time is shown and the goal is held on the instructions, which do not vary.
    table.Add(Format("%s: now / %s, stories/s", kind.name, kPackers[peer].name),
              measured ? Format("%.3f", speed) : "failed", "", std::nullopt);
    failed = failed || !measured;
    const bool counted = instructions[kNow] > 0 && instructions[peer] > 0;
    const double work =
        counted ? static_cast<double>(instructions[kNow]) / static_cast<double>(instructions[peer])
                : 0;
    const bool no_more = counted && work <= 1 + kLoaderWork;
    table.Add(
        Format("%s: instructions for %zu stories, now / %s", kind.name, kSmall,
               kPackers[peer].name),
        counted ? Format("%llu / %llu = %.6f", static_cast<unsigned long long>(instructions[kNow]),
                         static_cast<unsigned long long>(instructions[peer]), work)
                : "not counted",
        Format("<= %.4f (as fast)", 1 + kLoaderWork), no_more);
    failed = failed || !no_more;
    if (!kind.needs_icu) {
      const double peak = static_cast<double>(large[kNow].peak_kb) / large[peer].peak_kb;
      const bool small_enough = measured && peak <= 1.05;
      table.Add(Format("%s: now / %s, peak", kind.name, kPackers[peer].name), Format("%.3f", peak),
                "<= 1.05", small_enough);
      failed = failed || !small_enough;
    }
  }
  fs::remove_all(dir);
  table.Print();
  return failed ? 1 : 0;
}
