// Google Benchmark's console report, keeping each benchmark's CPU time so that a peer measured
// in the same run can be set against it.
#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

namespace fnissare::bench {

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override;
  // Prints the CPU time of `ours` over that of `peer`, when both ran.
  void PrintRatio(const std::string& label, const std::string& ours, const std::string& peer) const;

 private:
  std::map<std::string, double> cpu_seconds_;  // per iteration
};

// Runs the registered benchmarks with this report; the command line filters them as usual.
void RunBenchmarks(int argc, char** argv, RatioReporter& reporter);

}  // namespace fnissare::bench
