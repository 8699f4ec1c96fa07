/*
 * Runs the registered benchmarks with a reporter that prints nothing and keeps CPU seconds per
 * iteration by name. ReportRuns fills the map during RunBenchmarks, so Of has answers only
 * afterwards.
 */
#include "cpu_times.h"

namespace fnissare::bench {

void CpuTimes::ReportRuns(const std::vector<Run>& runs) {
  for (const Run& run : runs) {
    // Aggregates such as means are skipped; of repeated runs under one name the last stays.
    if (run.run_type == Run::RT_Iteration && run.iterations > 0) {
      seconds_[run.benchmark_name()] =
          run.cpu_accumulated_time / static_cast<double>(run.iterations);
    }
  }
}

double CpuTimes::Of(const std::string& name) const {
  const auto found = seconds_.find(name);
  return found == seconds_.end() ? 0 : found->second;
}

void RunBenchmarks(int argc, char** argv, CpuTimes& times) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks(&times);
  benchmark::Shutdown();
}

}  // namespace fnissare::bench
