#include "terminal/screen_cells.h"

#include <algorithm>
#include <atomic>

namespace fnissare {
namespace {

// Stamps are taken from one count for every image, so that a copy of an image and the image
// go on to stamp their rows apart.
std::atomic<uint64_t> stamps_taken{0};

}  // namespace

void ScreenImage::MoveRowsUp(int bottom) {
  std::move(cells_.begin() + 1, cells_.begin() + bottom, cells_.begin());
  std::move(stamps_.begin() + 1, stamps_.begin() + bottom, stamps_.begin());
  stamps_[bottom - 1] = 0;
}

void ScreenImage::StampWrittenRows() const {
  const auto written = static_cast<uint64_t>(std::count(stamps_.begin(), stamps_.end(), 0));
  if (written == 0) return;
  uint64_t stamp = stamps_taken.fetch_add(written, std::memory_order_relaxed);
  for (uint64_t& row_stamp : stamps_) {
    if (row_stamp == 0) row_stamp = ++stamp;
  }
}

}  // namespace fnissare
