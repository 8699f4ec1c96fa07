// Google Benchmark run quietly: each benchmark's CPU time kept for the goal table, so that a
// peer measured in the same run can be set against it.
#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

namespace fnissare::bench {

class CpuTimes : public benchmark::BenchmarkReporter {
 public:
  bool ReportContext(const Context&) override { return true; }
  void ReportRuns(const std::vector<Run>& runs) override;
  // Seconds of CPU an iteration, 0 when the benchmark did not run.
  double Of(const std::string& name) const;

 private:
  std::map<std::string, double> seconds_;
};

// Runs the registered benchmarks; the command line filters them as usual.
void RunBenchmarks(int argc, char** argv, CpuTimes& times);

}  // namespace fnissare::bench
