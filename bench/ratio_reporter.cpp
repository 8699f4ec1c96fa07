/*
 * Keeps the CPU time of each benchmark by name while the usual console report is printed, so that
 * two of them can be compared after the run.
 */
#include "ratio_reporter.h"

#include <cstdio>

namespace fnissare::bench {

void RatioReporter::ReportRuns(const std::vector<Run>& runs) {
  for (const Run& run : runs) {
    if (run.run_type == Run::RT_Iteration && run.iterations > 0) {
      // 0.5 s over 1000 iterations is kept as 0.0005, printed as 500 us; a repeated run overwrites
      // the one before.
      cpu_seconds_[run.benchmark_name()] =
          run.cpu_accumulated_time / static_cast<double>(run.iterations);
    }
  }
  ConsoleReporter::ReportRuns(runs);
}

void RatioReporter::PrintRatio(const std::string& label, const std::string& ours,
                               const std::string& peer) const {
  const auto a = cpu_seconds_.find(ours);
  const auto b = cpu_seconds_.find(peer);
  // A benchmark filtered out on the command line has no entry, so its row is left out.
  if (a == cpu_seconds_.end() || b == cpu_seconds_.end() || b->second <= 0) return;
  std::printf("  %-34s %10.2f us %10.2f us %8.2f\n", label.c_str(), a->second * 1e6,
              b->second * 1e6, a->second / b->second);
}

void RunBenchmarks(int argc, char** argv, RatioReporter& reporter) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  std::fflush(stdout);
}

}  // namespace fnissare::bench
