// What a screen change costs on the link: the bytes our renderer sends for the program's own
// screens against the bytes ncurses sends for the same frames, and the CPU time of each.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "console/renderer.h"
#include "curses_peer.h"
#include "program_frames.h"
#include "ratio_reporter.h"

namespace fnissare::bench {
namespace {

struct Scenario {
  std::string name;
  std::optional<Frame> before;  // what the terminal shows; none for a fresh terminal
  std::vector<Frame> shown;     // the frames the program presents for the change, in order
  size_t ours = 0;
  size_t ours_true_color = 0;
  size_t peer = 0;
};

// The change the last of these keys makes: from the frame it was pressed on to the last frame.
Scenario LastKey(std::string name, std::string_view keys) {
  std::vector<Frame> frames = RecordFrames(keys);
  const auto pressed = std::find_if(frames.rbegin(), frames.rend(),
                                    [](const Frame& frame) { return frame.keys_left == 1; });
  return Scenario{std::move(name), *pressed, {pressed.base(), frames.end()}};
}

// RETURN accepted at the prompt on row 24: the line advance scrolls the page up one row.
Scenario ScrollByOneRow() {
  Frame page = RecordFrames("1").back();
  Frame scrolled = page;
  scrolled.screen.NewLine();
  scrolled.cursor = CursorView{};
  return Scenario{"page scrolls one row", page, {scrolled}};
}

// Frames go by value: a frame's bells are taken when it is built.
size_t OurBytes(Scenario scenario, ColorMode mode) {
  Renderer renderer(-1, mode, kRows, kCols);
  if (scenario.before) renderer.BuildFrame(scenario.before->screen, scenario.before->cursor);
  size_t bytes = 0;
  for (Frame& frame : scenario.shown)
    bytes += renderer.BuildFrame(frame.screen, frame.cursor).size();
  return bytes;
}

size_t PeerBytes(const Scenario& scenario) {
  CursesPeer peer;
  if (scenario.before) peer.Show(scenario.before->screen, scenario.before->cursor);
  size_t bytes = 0;
  for (const Frame& frame : scenario.shown) bytes += peer.Show(frame.screen, frame.cursor);
  return bytes;
}

// The same counters on both rows, so the report keeps one table.
void SetByteCounters(benchmark::State& state, const Scenario& scenario) {
  state.counters["ours_bytes"] = static_cast<double>(scenario.ours);
  state.counters["ncurses_bytes"] = static_cast<double>(scenario.peer);
  state.counters["byte_ratio"] =
      static_cast<double>(scenario.ours) / static_cast<double>(scenario.peer);
}

void OurFrames(benchmark::State& state, Scenario* scenario) {
  Renderer primed(-1, ColorMode::kAnsi16, kRows, kCols);
  if (scenario->before) primed.BuildFrame(scenario->before->screen, scenario->before->cursor);
  for (auto _ : state) {
    Renderer renderer = primed;
    for (Frame& frame : scenario->shown) {
      benchmark::DoNotOptimize(renderer.BuildFrame(frame.screen, frame.cursor));
    }
  }
  SetByteCounters(state, *scenario);
}

void PeerFrames(benchmark::State& state, Scenario* scenario) {
  CursesPeer peer;
  for (auto _ : state) {
    state.PauseTiming();
    if (scenario->before) {
      peer.Show(scenario->before->screen, scenario->before->cursor);
    } else {
      peer.Forget();
    }
    state.ResumeTiming();
    for (const Frame& frame : scenario->shown) {
      benchmark::DoNotOptimize(peer.Show(frame.screen, frame.cursor));
    }
  }
  SetByteCounters(state, *scenario);
}

std::string Slug(std::string name) {
  std::replace(name.begin(), name.end(), ' ', '_');
  return name;
}

}  // namespace
}  // namespace fnissare::bench

int main(int argc, char** argv) {
  using namespace fnissare::bench;
  std::vector<Scenario> scenarios;
  {
    Scenario menu{"reading menu from scratch", std::nullopt, RecordFrames("")};
    scenarios.push_back(std::move(menu));
  }
  scenarios.push_back(LastKey("story page to next page", "1\r"));
  scenarios.push_back(LastKey("one character typed", "61a"));
  scenarios.push_back(ScrollByOneRow());
  scenarios.push_back(LastKey("wrong answer, Redo from start", "1x\r"));
  scenarios.push_back(LastKey("reading menu to adding menu", "6"));

  std::printf("Bytes per screen change, ncurses (xterm-256color, 25x80) on the same frames\n");
  std::printf("  %-34s %10s %10s %8s %14s\n", "change", "ours", "ncurses", "ratio", "ours 24-bit");
  for (Scenario& scenario : scenarios) {
    scenario.ours = OurBytes(scenario, fnissare::ColorMode::kAnsi16);
    scenario.ours_true_color = OurBytes(scenario, fnissare::ColorMode::kTrueColor);
    scenario.peer = PeerBytes(scenario);
    std::printf("  %-34s %10zu %10zu %8.2f %14zu\n", scenario.name.c_str(), scenario.ours,
                scenario.peer,
                static_cast<double>(scenario.ours) / static_cast<double>(scenario.peer),
                scenario.ours_true_color);
  }
  std::printf("\n");
  std::fflush(stdout);

  for (Scenario& scenario : scenarios) {
    benchmark::RegisterBenchmark(("BuildFrame/" + Slug(scenario.name)).c_str(), OurFrames,
                                 &scenario);
    benchmark::RegisterBenchmark(("ncurses/" + Slug(scenario.name)).c_str(), PeerFrames, &scenario);
  }
  RatioReporter reporter;
  RunBenchmarks(argc, argv, reporter);

  std::printf("\nCPU time per change, ours over ncurses\n");
  std::printf("  %-34s %13s %13s %8s\n", "change", "BuildFrame", "ncurses", "ratio");
  for (const Scenario& scenario : scenarios) {
    reporter.PrintRatio(scenario.name, "BuildFrame/" + Slug(scenario.name),
                        "ncurses/" + Slug(scenario.name));
  }
  return 0;
}
