#include "program_runs.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "child_process.h"
#include "scratch_folder.h"
#include "shipped_stories.h"
#include "terminal/renderer.h"

namespace fnissare::bench {
namespace {

constexpr int64_t kPagedRecords = 100'000;
constexpr int kTimedRuns = 9;
constexpr int64_t kTracedPages = 200;
constexpr int kTracedKeys = 50;

void WriteText(const std::filesystem::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  if (!out.flush()) throw std::runtime_error("cannot write " + path.string());
}

// A folder holding DET_DU.DAT and a file of keys for the program's standard input: "1" opens
// the first story file, a RETURN a page, and "0" ends from the menu. Redirected input is a
// byte a key, CR being RETURN.
struct Setup {
  Setup(int64_t records, bool sparse)
      : keys(folder.path() / "keys"), records(folder.path() / "DET_DU.DAT") {
    if (sparse) {
      WriteSparseRecordFile(this->records, records);
    } else {
      WriteRecordFile(this->records, records);
    }
    std::string typed = "1";
    typed.append(static_cast<size_t>(records), '\r');
    WriteText(keys, typed += '0');
  }
  ScratchFolder folder{false};
  std::filesystem::path keys;
  std::filesystem::path records;
};

struct Spread {
  double min = 0;
  double median = 0;
  double max = 0;
};

Spread SpreadOf(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  const double median = n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
  return Spread{values.front(), median, values.back()};
}

std::string Seconds(const Spread& spread) {
  return Format("%.3f s [%.3f..%.3f]", spread.median, spread.min, spread.max);
}

// Paging time less the run of the same program on no records, which holds the start, the
// title and farewell screens with their pauses, and the menus; cat of the record file to the
// same sink. On a terminal also the program's own output bytes, taken from one run beforehand,
// written in one write to a terminal drained alike: what the paging would cost were it all one
// frame. A terminal's speed drifts with the machine's load from one second to the next, so
// each run of ours is paired with a run of each peer right beside it, the two taking turns to
// go first; a figure is the median of the runs' own ratios, beside their range.
void AddPaging(GoalTable& table, const std::filesystem::path& program, Sink sink,
               const char* sink_name, double goal) {
  const Setup paged(kPagedRecords, false);
  const Setup empty(0, false);
  const ChildCommand ours{{program.string()}, paged.folder.path(), paged.keys, sink};
  const ChildCommand bare{{program.string()}, empty.folder.path(), empty.keys, sink};
  const ChildCommand cat{{"cat", paged.records.string()}, paged.folder.path(), "/dev/null", sink};
  const bool terminal = sink == Sink::kTerminal;
  const std::filesystem::path output = paged.folder.path() / "output";
  if (terminal) {
    ChildCommand keeping = ours;
    keeping.keep_output = true;
    WriteText(output, RunChild(keeping).output);
  }
  std::vector<double> full_seconds;
  std::vector<double> bare_seconds;
  std::vector<double> cat_seconds;
  std::vector<double> one_write_seconds;
  RunChild(cat);  // the record file into the page cache
  for (int run = 0; run < kTimedRuns; ++run) {
    const auto peers = [&] {
      cat_seconds.push_back(RunChild(cat).seconds);
      if (terminal) one_write_seconds.push_back(WriteToDrainedTerminal(output));
    };
    if (run % 2 == 1) peers();
    full_seconds.push_back(RunChild(ours).seconds);
    if (run % 2 == 0) peers();
    bare_seconds.push_back(RunChild(bare).seconds);
  }
  // The start and the end take the same time in every run, but for the noise: theirs is the
  // median of all the runs.
  const double start_and_end = SpreadOf(bare_seconds).median;
  std::vector<double> net;
  for (const double full : full_seconds) net.push_back(full - start_and_end);
  const auto ratios = [&net](const std::vector<double>& peer) {
    std::vector<double> each;
    for (size_t run = 0; run < net.size(); ++run) each.push_back(net[run] / peer[run]);
    return SpreadOf(each);
  };
  const Spread ours_spread = SpreadOf(net);
  const std::string records = Format("%lld records", static_cast<long long>(kPagedRecords));
  const Spread ratio = ratios(cat_seconds);
  table.Add(Format("paging %s to %s: ours/cat", records.c_str(), sink_name),
            Format("%.2f (runs %.2f..%.2f); ours %s, cat %s", ratio.median, ratio.min, ratio.max,
                   Seconds(ours_spread).c_str(), Seconds(SpreadOf(cat_seconds)).c_str()),
            Format("<= %.1f", goal), ratio.median <= goal);
  if (!terminal) return;
  const Spread one_write_ratio = ratios(one_write_seconds);
  constexpr double kOneWriteGoal = 2.0;
  table.Add(Format("paging %s to %s: ours/one write of its %.1f MB", records.c_str(), sink_name,
                   static_cast<double>(std::filesystem::file_size(output)) / 1e6),
            Format("%.2f (runs %.2f..%.2f); ours %s, one write %s", one_write_ratio.median,
                   one_write_ratio.min, one_write_ratio.max, Seconds(ours_spread).c_str(),
                   Seconds(SpreadOf(one_write_seconds)).c_str()),
            Format("<= %.1f", kOneWriteGoal), one_write_ratio.median <= kOneWriteGoal);
}

struct Writes {
  long count = 0;
  long largest = 0;  // bytes asked of one write
};

// write(2) calls to standard output, counted by strace in its log; a call reads
// `write(1, "..."..., 2048) = 2048`.
Writes TracedWrites(const std::filesystem::path& log) {
  std::ifstream in(log);
  std::string line;
  Writes writes;
  while (std::getline(in, line)) {
    if (line.find("write(1,") == std::string::npos) continue;
    ++writes.count;
    const size_t end = line.rfind(") = ");
    const size_t comma = end == std::string::npos ? end : line.rfind(", ", end);
    if (comma != std::string::npos) {
      writes.largest = std::max(writes.largest, std::atol(line.c_str() + comma + 2));
    }
  }
  return writes;
}

std::vector<std::string> Traced(const std::filesystem::path& log,
                                const std::filesystem::path& program) {
  return {"strace", "-f",          "-qq", "-e",         "trace=write",
          "-e",     "signal=none", "-o",  log.string(), program.string()};
}

bool HaveStrace() { return std::system("strace -V >/dev/null 2>&1") == 0; }

// Pages on a terminal, keys redirected: the writes of a run less those of a run on half the
// records, which has the same start, menus and end; the largest write of the whole run.
Writes WritesForPages(const std::filesystem::path& program) {
  const Setup paged(kTracedPages, false);
  const Setup half(kTracedPages / 2, false);
  const std::filesystem::path log = paged.folder.path() / "strace.log";
  RunChild({Traced(log, program), paged.folder.path(), paged.keys, Sink::kTerminal});
  const Writes paged_writes = TracedWrites(log);
  RunChild({Traced(log, program), half.folder.path(), half.keys, Sink::kTerminal});
  return Writes{paged_writes.count - TracedWrites(log).count, paged_writes.largest};
}

// Keys typed one at a time on the terminal into a story line, each after the frame of the one
// before has arrived, its end seen by the cursor being shown again.
long WritesTyping(const std::filesystem::path& program, int keys) {
  ScratchFolder folder(false);
  const std::filesystem::path log = folder.path() / "strace.log";
  {
    TerminalSession session(Traced(log, program), folder.path());
    constexpr std::string_view kShown = "\x1b[?25h";
    if (!session.WaitFor("VAL.", 1)) throw std::runtime_error("no reading menu");
    session.Type("61");  // the adding menu, then the first story file
    if (!session.WaitFor(kShown, 1)) throw std::runtime_error("no story line entry");
    for (int i = 1; i <= keys; ++i) {
      session.Type("a");
      if (!session.WaitFor(kShown, static_cast<size_t>(i) + 1)) {
        throw std::runtime_error("no frame for a typed key");
      }
    }
    session.Type("\x03");  // Ctrl-C, then any key at the prompt that follows
    session.TypeUntilEnd('\r');
  }
  return TracedWrites(log).count;
}

void AddWrites(GoalTable& table, const std::filesystem::path& program) {
  if (!HaveStrace()) {
    table.Add("writes per page / per typed key", "not measured: strace is missing", "= 1", false);
    return;
  }
  // The keys are all there from the start, so the renderer may gather whole pages into one
  // write, though never more bytes in one than it holds at most.
  const Writes page_writes = WritesForPages(program);
  constexpr int64_t kCounted = kTracedPages - kTracedPages / 2;
  constexpr long kLargest = static_cast<long>(Renderer::kHeldBytesMax);
  table.Add(Format("write(2) calls per page (%lld pages typed ahead on a terminal)",
                   static_cast<long long>(kCounted)),
            Format("%.2f (%ld writes, largest %ld bytes)",
                   static_cast<double>(page_writes.count) / kCounted, page_writes.count,
                   page_writes.largest),
            Format("<= 1.00, none over %ld bytes", kLargest),
            page_writes.count <= kCounted && page_writes.largest <= kLargest);
  const long key_writes = WritesTyping(program, kTracedKeys) - WritesTyping(program, 0);
  table.Add(Format("write(2) calls per typed key (%d keys on a terminal)", kTracedKeys),
            Format("%.2f (%ld writes)", static_cast<double>(key_writes) / kTracedKeys, key_writes),
            "= 1.00", key_writes == kTracedKeys);
}

// The program's own peak resident memory with a few pages read, by the size of the story file,
// and after paging through a whole file; each taken as it waits at the prompt that follows.
void AddMemory(GoalTable& table, const std::filesystem::path& program) {
  const auto peak = [&program](int64_t records, bool sparse, size_t pages) {
    const Setup setup(records, sparse);
    std::string keys(pages + 1, '\r');
    keys.front() = '1';
    return PeakWhileWaiting({program.string()}, setup.folder.path(), keys);
  };
  const long small = peak(1'000, true, 3);
  const long huge = peak(2'000'000, true, 3);
  const long paged_rss_kb = peak(kPagedRecords, false, static_cast<size_t>(kPagedRecords));
  const double ratio = static_cast<double>(huge) / static_cast<double>(small);
  table.Add("peak memory, 2,000,000 records / 1,000",
            Format("%.3f (%ld kB / %ld kB)", ratio, huge, small), "<= 1.05", ratio <= 1.05);
  const double paged_ratio = static_cast<double>(paged_rss_kb) / static_cast<double>(small);
  table.Add(Format("peak memory, %lld records paged through / 1,000",
                   static_cast<long long>(kPagedRecords)),
            Format("%.3f (%ld kB / %ld kB)", paged_ratio, paged_rss_kb, small), "<= 1.05",
            paged_ratio <= 1.05);
}

}  // namespace

void AddProgramRunFigures(GoalTable& table, const std::filesystem::path& program) {
  AddPaging(table, program, Sink::kTerminal, "a terminal", 1.0);
  AddPaging(table, program, Sink::kDevNull, "/dev/null", 3.0);
  AddWrites(table, program);
  AddMemory(table, program);
}

}  // namespace fnissare::bench
