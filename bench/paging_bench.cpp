// Raw paging throughput: every shipped story page drawn through the screen model and the
// renderer into a buffer, against copying the same UTF-8 text into a buffer as cat would.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "console/renderer.h"
#include "console/text_screen.h"
#include "flow/category_table.h"
#include "program_frames.h"
#include "ratio_reporter.h"
#include "screens/header_line.h"
#include "storage/story_record.h"
#include "story_pack.h"

namespace fnissare::bench {
namespace {

// In the order of the category table.
constexpr std::string_view kStoryTexts[] = {"det_du.txt", "frackisa.txt", "daliga.txt", "rim.txt",
                                            "fnissare_inf.txt"};

// Both members point into data held elsewhere: `category` into kCategoryTable, `record` into a
// string of Shelf::records, so a Page is good only while that shelf lives.
struct Page {
  const Category* category;
  std::string_view record;  // 1680 bytes of code page 437
};

// The views in `pages` refer to the strings in `records`, so a copied Shelf would still read the
// first one's records, and `records` must not change once the pages are cut.
struct Shelf {
  std::vector<std::string> texts;    // UTF-8, as shipped
  std::vector<std::string> records;  // per text, packed
  std::vector<Page> pages;
  size_t text_bytes = 0;
};

Shelf LoadShelf() {
  Shelf shelf;
  for (size_t i = 0; i < std::size(kStoryTexts); ++i) {
    shelf.texts.push_back(ReadStoryText(kStoryTexts[i]));
    PackResult packed = PackStories(shelf.texts.back(), kStoryTexts[i]);
    // Stopping rather than skipping keeps index i the same for texts, records and kCategoryTable;
    // a skipped text would pair later stories with the wrong category.
    if (!packed.error.empty()) throw std::runtime_error(packed.error);
    shelf.records.push_back(std::move(packed.records));
    shelf.text_bytes += shelf.texts.back().size();
  }
  // A second loop, because push_back on `records` may move its strings as it grows, which could
  // leave views taken earlier dangling.
  for (size_t i = 0; i < shelf.records.size(); ++i) {
    const std::string_view records = shelf.records[i];
    // Takes whole records only: 3360 bytes give pages at 0 and 1680, and a shorter tail would be
    // left out.
    for (size_t at = 0; at + kRecordLength <= records.size(); at += kRecordLength) {
      shelf.pages.push_back(Page{&kCategoryTable[i], records.substr(at, kRecordLength)});
    }
  }
  return shelf;
}

// The viewer's page: header, separator, the seven lines and the prompt.
void DrawPage(TextScreen& screen, const Page& page) {
  const Category& category = *page.category;
  screen.SetColors(15, category.background);
  screen.ClearScreen();
  PrintHeaderLine(screen, category.reading_header, category.background);
  screen.PrintText(SeparatorLine(), true);
  for (int i = 0; i < kLinesPerRecord; ++i) {
    screen.PrintText(page.record.substr(static_cast<size_t>(i) * kLineLength, kLineLength),
                     i == kLinesPerRecord - 1);
  }
  screen.PutText(category.viewer_prompt);
}

// Every page in turn, as the viewer shows them, into `sent`.
void RenderAll(const Shelf& shelf, TextScreen& screen, Renderer& renderer, std::string& sent) {
  sent.clear();
  for (const Page& page : shelf.pages) {
    DrawPage(screen, page);
    // Screen and renderer keep their state between calls, so from the second call on the first
    // page is drawn over the last page of the pass before.
    sent += renderer.BuildFrame(screen, CursorView{true});
  }
}

void RenderPages(benchmark::State& state, const Shelf* shelf) {
  TextScreen screen;
  Renderer renderer(-1, ColorMode::kAnsi16, kRows, kCols);
  std::string sent;
  for (auto _ : state) {
    RenderAll(*shelf, screen, renderer, sent);
    benchmark::DoNotOptimize(sent.data());
  }
  const auto pages = static_cast<int64_t>(shelf->pages.size());
  state.SetItemsProcessed(state.iterations() * pages);
  // Counts the UTF-8 text, not the bytes sent, so that the rate can be set against CopyText, which
  // reports the same amount.
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(shelf->text_bytes));
  // `sent` is cleared at each pass, so this is the last pass alone: 50000 bytes over 100 pages
  // would show 500.
  state.counters["sent_bytes_per_page"] = static_cast<double>(sent.size()) / pages;
}

void CopyText(benchmark::State& state, const Shelf* shelf) {
  std::string copied;
  for (auto _ : state) {
    copied.clear();
    for (const std::string& text : shelf->texts) copied += text;
    benchmark::DoNotOptimize(copied.data());
  }
  const auto pages = static_cast<int64_t>(shelf->pages.size());
  state.SetItemsProcessed(state.iterations() * pages);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(shelf->text_bytes));
  state.counters["sent_bytes_per_page"] = static_cast<double>(copied.size()) / pages;
}

}  // namespace
}  // namespace fnissare::bench

int main(int argc, char** argv) {
  using namespace fnissare::bench;
  const Shelf shelf = LoadShelf();
  {
    // A fresh screen and renderer, so that the total holds the cost of a first page drawn from
    // nothing.
    fnissare::TextScreen screen;
    fnissare::Renderer renderer(-1, fnissare::ColorMode::kAnsi16, fnissare::kRows, fnissare::kCols);
    std::string sent;
    RenderAll(shelf, screen, renderer, sent);
    const double pages = static_cast<double>(shelf.pages.size());
    std::printf("Paging %zu story pages: bytes per page on the link\n", shelf.pages.size());
    std::printf("  ours %.0f (first page included), cat of the text %.0f, ratio %.2f\n\n",
                static_cast<double>(sent.size()) / pages,
                static_cast<double>(shelf.text_bytes) / pages,
                static_cast<double>(sent.size()) / static_cast<double>(shelf.text_bytes));
  }
  std::fflush(stdout);
  // The names must match those given to PrintRatio below, and `shelf` must outlive RunBenchmarks,
  // since the benchmarks get only its address.
  benchmark::RegisterBenchmark("paging/TextScreen+Renderer", RenderPages, &shelf);
  benchmark::RegisterBenchmark("paging/cat", CopyText, &shelf);
  RatioReporter reporter;
  RunBenchmarks(argc, argv, reporter);
  std::printf("\nCPU time for all pages, ours over cat\n");
  std::printf("  %-34s %13s %13s %8s\n", "", "ours", "cat", "ratio");
  reporter.PrintRatio("paging", "paging/TextScreen+Renderer", "paging/cat");
  return 0;
}
