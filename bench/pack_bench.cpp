// Packing a large generated collection with the built fnissare-pack: stories a second, and the
// packer's peak memory for two sizes of input, which should be the same.
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Words of the collection, some outside code page 437, one overstruck.
const std::vector<std::string> kWords = {
    "och", "det",     "var",     "en",       "gång",       "älg",
    "som", "ville",   "bli",     "ren",      "köpte",      "tvål",
    "–",   "“citat”", "…",       "Dvořák",   "Жук",        "_\bu_\bn_\bd_\be_\br",
    "x",   "sådär",   "fnissar", "historia", "berättelse", "rimmar",
    "på",  "katt",    "hatt",    "åsna",     "ö"};

// One story: mostly short, some with rows past 80 columns, some taller than a page.
std::string Story(std::mt19937& random) {
  std::uniform_int_distribution<int> kind(0, 9);
  const int k = kind(random);
  // Kinds 0 to 6 give 3 to 9 rows, kind 7 gives 25, kinds 8 and 9 give 45. Kind 6 alone is wide: 9
  // rows of at least 160 bytes.
  const int rows = k < 7 ? 3 + k : (k == 7 ? 25 : 45);
  const int width = k == 6 ? 160 : 60;
  std::uniform_int_distribution<size_t> word(0, kWords.size() - 1);
  std::uniform_int_distribution<int> extra(0, 20);
  std::string text;
  for (int r = 0; r < rows; ++r) {
    const int target = width + extra(random);
    size_t row_start = text.size();
    if (r % 5 == 4) {
      text += "\n";  // a blank row now and then
      continue;
    }
    // Widths are counted in UTF-8 bytes, so a row with accented letters shows fewer columns; the
    // last word may run past the target.
    while (text.size() - row_start < static_cast<size_t>(target))
      text += kWords[word(random)] + " ";
    // The target is at least 60, so a word was added and the last character is the blank after it.
    text.back() = '\n';
  }
  return text + "%\n";
}

// A status of -1 stands for a packer that did not exit by itself, such as one killed by a signal.
struct Run {
  size_t stories = 0;
  double input_mb = 0;
  double seconds = 0;
  long peak_kb = 0;
  int status = -1;
};

Run PackCollection(const fs::path& dir, size_t stories) {
  Run run;
  run.stories = stories;
  const fs::path in = dir / "collection.txt";
  {
    // The fixed seed makes runs repeatable, and the smaller collection is the opening part of the
    // larger. The block closes the file, so that all of it is written before its size is taken and
    // the packer reads it.
    std::mt19937 random(20261221);
    std::ofstream out(in, std::ios::binary);
    for (size_t s = 0; s < stories; ++s) out << Story(random);
  }
  run.input_mb = static_cast<double>(fs::file_size(in)) / 1e6;
  const fs::path records = dir / "COLLECTION.DAT";
  std::fflush(stdout);
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    execl(FNISSARE_PACK_EXE, FNISSARE_PACK_EXE, "-q", in.c_str(), records.c_str(),
          static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  // wait4 gives the usage of this child alone; RUSAGE_CHILDREN would keep the largest peak of all
  // the children so far, mixing the two sizes.
  wait4(pid, &status, 0, &usage);
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // Linux gives ru_maxrss in kilobytes, which main divides by 1024 for its MB column.
  run.peak_kb = usage.ru_maxrss;
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  fs::remove(in);
  fs::remove(records);
  return run;
}

}  // namespace

int main() {
  // mkdtemp writes the chosen name over the X's, so it needs a string of its own to change.
  std::string pattern = (fs::temp_directory_path() / "pack_bench_XXXXXX").string();
  if (!mkdtemp(pattern.data())) return 1;
  const fs::path dir = pattern;
  std::printf("%-10s %10s %10s %14s %12s\n", "stories", "input MB", "seconds", "stories/s",
              "peak MB");
  int failed = 0;
  for (size_t stories : {10000, 100000}) {
    const Run run = PackCollection(dir, stories);
    std::printf("%-10zu %10.1f %10.2f %14.0f %12.1f\n", run.stories, run.input_mb, run.seconds,
                static_cast<double>(run.stories) / run.seconds,
                static_cast<double>(run.peak_kb) / 1024);
    // A failed run still has its row printed and does not stop the next size; it only makes the
    // exit status 1.
    if (run.status != 0) {
      std::printf("fnissare-pack ended with status %d\n", run.status);
      failed = 1;
    }
  }
  fs::remove_all(dir);
  return failed;
}
