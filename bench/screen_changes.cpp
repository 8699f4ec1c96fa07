#include "screen_changes.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "cpu_times.h"
#include "curses_peer.h"
#include "program_frames.h"
#include "shipped_stories.h"
#include "storage/story_record.h"
#include "terminal/frame_plan.h"
#include "terminal/renderer.h"
#include "terminal/terminfo.h"
#include "text/cp437.h"

namespace fnissare::bench {
namespace {

struct Scenario {
  std::string name;
  std::optional<Frame> before;  // what the terminal shows; none for a fresh terminal
  std::vector<Frame> shown;     // the frames the program presents for the change, in order
};

// The change each key makes: from the last frame shown before it was read to the last frame
// shown before the next key was read. Keys without a frame of their own are left out.
std::vector<Scenario> ChangesByKey(const std::vector<Frame>& frames) {
  std::vector<Scenario> changes;
  for (size_t at = 0; at < frames.size();) {
    size_t end = at;
    while (end < frames.size() && frames[end].keys_left == frames[at].keys_left) ++end;
    Scenario change{"", std::nullopt, {frames.begin() + at, frames.begin() + end}};
    if (at > 0) change.before = frames[at - 1];
    changes.push_back(std::move(change));
    at = end;
  }
  return changes;
}

// The change the last of these keys makes.
Scenario LastKey(std::string name, std::string_view keys) {
  Scenario last = ChangesByKey(RecordFrames(keys)).back();
  last.name = std::move(name);
  return last;
}

// RETURN accepted at the prompt on row 24: the line advance scrolls the page up one row.
Scenario ScrollByOneRow() {
  Frame page = RecordFrames("1").back();
  Frame scrolled = page;
  scrolled.screen.NewLine();
  scrolled.heard = Heard{};
  scrolled.heard.OnScrolled(kWindowRows);
  scrolled.cursor = CursorView{};
  return Scenario{"page scrolls one row", page, {scrolled}};
}

// Every story page to the next one, in all four story files and the information pages.
std::vector<Scenario> StoryPageChanges() {
  const std::vector<std::string> files = ShippedRecordFiles();
  std::vector<Scenario> changes;
  for (char key = '1'; key <= '5'; ++key) {
    const size_t pages = files[static_cast<size_t>(key - '1')].size() / kRecordLength;
    std::string keys(1, key);
    const std::vector<Scenario> by_key = ChangesByKey(RecordFrames(keys.append(pages, '\r')));
    // Skipped: the menu, the first page, and the way back to the menu.
    for (size_t i = 2; i + 1 < by_key.size(); ++i) changes.push_back(by_key[i]);
  }
  return changes;
}

// No renderer sends less where the terminal cannot scroll the cells into place: the UTF-8 bytes
// of every changed cell that is not blank.
size_t FloorBytes(const Scenario& scenario) {
  size_t bytes = 0;
  std::optional<TextScreen> last;
  if (scenario.before) last = scenario.before->screen;
  for (const Frame& frame : scenario.shown) {
    for (int r = 1; r <= kRows; ++r) {
      for (int c = 1; c <= kCols; ++c) {
        const Cell& cell = frame.screen.At(r, c);
        if (IsBlank(cell) || (last && last->At(r, c) == cell)) continue;
        std::string glyph;
        AppendUtf8(glyph, Cp437Glyph(cell.ch));
        bytes += glyph.size();
      }
    }
    last = frame.screen;
  }
  return bytes;
}

// The terminal ncurses draws for, as the program reads it from terminfo, in a colour mode: its
// own 256 colours, only the 16 (as on a terminal of 16), or 24-bit colour.
TerminalCaps PeerTerminal(ColorMode mode) {
  std::optional<TerminalCaps> caps =
      ReadTerminalCaps("xterm-256color", mode == ColorMode::kTrueColor ? "truecolor" : nullptr);
  if (!caps) throw std::runtime_error("no terminfo description of xterm-256color");
  if (mode == ColorMode::kAnsi16) caps->colors = mode;
  return *caps;
}

size_t OurBytes(const Scenario& scenario, ColorMode mode) {
  Renderer renderer(-1, PeerTerminal(mode), kRows, kCols);
  if (scenario.before) {
    Prime(*scenario.before, renderer);
    renderer.BuildFrame(scenario.before->screen.image(), scenario.before->cursor);
  }
  size_t bytes = 0;
  for (const Frame& frame : scenario.shown) {
    frame.heard.Replay(renderer);
    bytes += renderer.BuildFrame(frame.screen.image(), frame.cursor).size();
  }
  return bytes;
}

size_t PeerBytes(const Scenario& scenario, ColorMode mode) {
  CursesPeer peer(mode);
  if (scenario.before) peer.Show(scenario.before->screen, scenario.before->cursor);
  size_t bytes = 0;
  for (const Frame& frame : scenario.shown) bytes += peer.Show(frame.screen, frame.cursor);
  return bytes;
}

class DevNull {
 public:
  DevNull() : fd_(open("/dev/null", O_WRONLY | O_CLOEXEC)) {
    if (fd_ < 0) throw std::runtime_error("no /dev/null");
  }
  ~DevNull() { close(fd_); }
  DevNull(const DevNull&) = delete;
  DevNull& operator=(const DevNull&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
};

// Both sides are timed until their bytes have left the process, into /dev/null; the terminal
// state before the change is set up outside the timing.
void OurFrames(benchmark::State& state, const Scenario* scenario) {
  DevNull sink;
  Renderer primed(sink.fd(), PeerTerminal(ColorMode::kAnsi256), kRows, kCols);
  if (scenario->before) {
    Prime(*scenario->before, primed);
    primed.BuildFrame(scenario->before->screen.image(), scenario->before->cursor);
  }
  for (auto _ : state) {
    state.PauseTiming();
    Renderer renderer = primed;
    state.ResumeTiming();
    for (const Frame& frame : scenario->shown) {
      frame.heard.Replay(renderer);
      renderer.Present(frame.screen.image(), frame.cursor);
    }
  }
}

void PeerFrames(benchmark::State& state, const Scenario* scenario) {
  CursesPeer peer(ColorMode::kAnsi256, CursesPeer::Sink::kDevNull);
  for (auto _ : state) {
    state.PauseTiming();
    if (scenario->before) {
      peer.Show(scenario->before->screen, scenario->before->cursor);
    } else {
      peer.Forget();
    }
    state.ResumeTiming();
    for (const Frame& frame : scenario->shown) peer.Show(frame.screen, frame.cursor);
  }
}

// Every story page change in turn, as paging shows them: only the planning of the frames, with
// no write, so that the planner's own time shows.
void OurPlanning(benchmark::State& state, const std::vector<Scenario>* pages) {
  FramePlanner planner(PeerTerminal(ColorMode::kAnsi256), kRows, kCols);
  std::string out;
  const Frame& before = *pages->front().before;
  Prime(before, planner);
  planner.AppendFrame(out, before.screen.image(), before.cursor);
  for (auto _ : state) {
    for (const Scenario& page : *pages) {
      for (const Frame& frame : page.shown) {
        frame.heard.Replay(planner);
        out.clear();
        planner.AppendFrame(out, frame.screen.image(), frame.cursor);
      }
    }
    benchmark::DoNotOptimize(out.data());
  }
}

void PeerPaging(benchmark::State& state, const std::vector<Scenario>* pages) {
  CursesPeer peer(ColorMode::kAnsi256, CursesPeer::Sink::kDevNull);
  for (auto _ : state) {
    for (const Scenario& page : *pages) {
      for (const Frame& frame : page.shown) peer.Show(frame.screen, frame.cursor);
    }
  }
}

std::string Slug(std::string name) {
  std::replace(name.begin(), name.end(), ' ', '_');
  return name;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

}  // namespace

void AddScreenChangeFigures(GoalTable& table, int argc, char** argv) {
  std::vector<Scenario> scenarios;
  scenarios.push_back(Scenario{"reading menu from scratch", std::nullopt, RecordFrames("")});
  scenarios.push_back(LastKey("story page to next page", "1\r"));
  scenarios.push_back(LastKey("reading menu to information page", "5"));
  scenarios.push_back(LastKey("information page to next page", "5\r"));
  scenarios.push_back(LastKey("one character typed", "61a"));
  scenarios.push_back(ScrollByOneRow());
  scenarios.push_back(LastKey("wrong answer, Redo from start", "1x\r"));
  scenarios.push_back(LastKey("reading menu to adding menu", "6"));

  // On xterm-256color, and, with only its 16 colours, as on a terminal of 16; ncurses is given
  // the same colours each time.
  for (const Scenario& scenario : scenarios) {
    const size_t ours = OurBytes(scenario, ColorMode::kAnsi256);
    const size_t peer = PeerBytes(scenario, ColorMode::kAnsi256);
    const size_t ours16 = OurBytes(scenario, ColorMode::kAnsi16);
    const size_t peer16 = PeerBytes(scenario, ColorMode::kAnsi16);
    table.Add("bytes: " + scenario.name,
              Format("%zu vs ncurses %zu = %.2f (16 colours %zu vs %zu; 24-bit colour %zu)", ours,
                     peer, static_cast<double>(ours) / static_cast<double>(peer), ours16, peer16,
                     OurBytes(scenario, ColorMode::kTrueColor)),
              "<= ncurses", ours <= peer && ours16 <= peer16);
  }

  const std::vector<Scenario> pages = StoryPageChanges();
  std::vector<double> to_peer;
  std::vector<double> to_peer16;
  std::vector<double> to_floor;
  for (const Scenario& page : pages) {
    const auto ours = static_cast<double>(OurBytes(page, ColorMode::kAnsi256));
    to_peer.push_back(ours / static_cast<double>(PeerBytes(page, ColorMode::kAnsi256)));
    to_peer16.push_back(static_cast<double>(OurBytes(page, ColorMode::kAnsi16)) /
                        static_cast<double>(PeerBytes(page, ColorMode::kAnsi16)));
    to_floor.push_back(ours / static_cast<double>(FloorBytes(page)));
  }
  const auto [peer_min, peer_max] = std::minmax_element(to_peer.begin(), to_peer.end());
  const double peer16_max = *std::max_element(to_peer16.begin(), to_peer16.end());
  table.Add(Format("bytes: all %zu story page changes, ours/ncurses", pages.size()),
            Format("max %.2f (min %.2f, median %.2f; 16 colours max %.2f)", *peer_max, *peer_min,
                   Median(to_peer), peer16_max),
            "max <= 1.00", *peer_max <= 1.0 && peer16_max <= 1.0);
  const auto [floor_min, floor_max] = std::minmax_element(to_floor.begin(), to_floor.end());
  const double floor_median = Median(to_floor);
  table.Add(Format("bytes: all %zu story page changes, ours/floor", pages.size()),
            Format("median %.2f (min %.2f, max %.2f)", floor_median, *floor_min, *floor_max),
            "median <= 1.40", floor_median <= 1.4);

  for (const Scenario& scenario : scenarios) {
    benchmark::RegisterBenchmark(("ours/" + Slug(scenario.name)).c_str(), OurFrames, &scenario);
    benchmark::RegisterBenchmark(("ncurses/" + Slug(scenario.name)).c_str(), PeerFrames, &scenario);
  }
  benchmark::RegisterBenchmark("ours/planning_story_pages", OurPlanning, &pages);
  benchmark::RegisterBenchmark("ncurses/story_pages", PeerPaging, &pages);
  CpuTimes times;
  RunBenchmarks(argc, argv, times);
  const double planning = times.Of("ours/planning_story_pages");
  const double peer_paging = times.Of("ncurses/story_pages");
  if (planning > 0 && peer_paging > 0) {
    const auto count = static_cast<double>(pages.size());
    table.Add(Format("CPU planning: all %zu story page changes in turn", pages.size()),
              Format("%.2f us a page vs ncurses %.2f us to /dev/null = %.2f",
                     planning / count * 1e6, peer_paging / count * 1e6, planning / peer_paging),
              "reported", std::nullopt);
  }
  for (const Scenario& scenario : scenarios) {
    const double ours = times.Of("ours/" + Slug(scenario.name));
    const double peer = times.Of("ncurses/" + Slug(scenario.name));
    if (ours <= 0 || peer <= 0) continue;
    table.Add("CPU to /dev/null: " + scenario.name,
              Format("%.2f us vs ncurses %.2f us = %.2f", ours * 1e6, peer * 1e6, ours / peer),
              "reported", std::nullopt);
  }
}

}  // namespace fnissare::bench
