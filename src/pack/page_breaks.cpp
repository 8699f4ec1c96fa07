#include "pack/page_breaks.h"

#include <algorithm>

#include "pack/page_shape.h"
#include "storage/story_record.h"

namespace fnissare {
namespace {

constexpr auto kRecordBytes = static_cast<size_t>(kRecordLength);
static_assert(kPageRows * kPageColumns == kRecordBytes);
static_assert(kLineLength % kPageColumns == 0);  // no row straddles two lines
// A page that goes on may end this many rows early to end after a blank row.
constexpr size_t kBlankReach = 6;

// Text on the last row of a page that goes on ends a blank before the note.
constexpr size_t kNoteRowText = kGoesOnNoteAt % kPageColumns - 1;
static_assert(kGoesOnNoteAt / kPageColumns == kPageRows - 1);  // the note is on the last row
// The last page of a split story holds at least this many rows of text where it can.
constexpr size_t kLastPageText = 4;

// A run of rows with text, from its first row to one past its last.
struct Run {
  size_t begin;
  size_t end;
};

// Whether a page that ends at `end` cuts a run of rows with text in two.
bool Cuts(std::span<const std::string> rows, size_t end) {
  return end > 0 && end < rows.size() && !rows[end - 1].empty() && !rows[end].empty();
}

Run RunAround(std::span<const std::string> rows, size_t end) {
  Run run{end, end};
  while (run.begin > 0 && !rows[run.begin - 1].empty()) --run.begin;
  while (run.end < rows.size() && !rows[run.end].empty()) ++run.end;
  return run;
}

// Whether a page of its own holds the run whole. A page that goes on after it holds a row
// less, as the blank rows after the run cannot start the next page.
bool FitsAPage(std::span<const std::string> rows, Run run) {
  const size_t height = run.end - run.begin;
  return height < kPageRows || (height == kPageRows && run.end == rows.size());
}

size_t Drawn(std::string_view row) {
  return static_cast<size_t>(
      std::count_if(row.begin(), row.end(), [](char c) { return c != ' '; }));
}

// Where a page from `begin` ends when it may end no later than `latest`: never so that the
// next page starts with a blank row, which belongs at the end of this one, and after a blank
// row near `latest` when there is one; else before the run of rows it would cut, or, when
// the run is taller than a page, where the rows on either side of the break draw the fewest
// columns.
size_t BreakBefore(std::span<const std::string> rows, size_t begin, size_t latest) {
  size_t end_found = 0;
  for (size_t end = latest; end > begin; --end) {
    if (rows[end].empty()) continue;
    const bool near = end + kBlankReach > latest;
    if (near && rows[end - 1].empty()) return end;
    if (end_found == 0) end_found = end;
    if (!near) break;
  }
  // A run of blank rows longer than a page cannot help starting one.
  if (end_found == 0) return latest;
  if (!Cuts(rows, end_found)) return end_found;
  const Run run = RunAround(rows, end_found);
  if (FitsAPage(rows, run)) {
    if (run.begin > begin) return run.begin;
    // The run starts the page, and the blank rows after it are more than the page has room
    // for: they start the next page rather than the run being cut.
    if (run.end <= latest) return latest;
  }
  const auto drawn = [rows](size_t end) { return Drawn(rows[end - 1]) + Drawn(rows[end]); };
  const size_t lowest = std::max({begin, run.begin, latest - std::min(latest, kBlankReach)}) + 1;
  size_t best = end_found;
  for (size_t end = end_found; end-- > lowest;) {
    if (drawn(end) < drawn(best)) best = end;
  }
  return best;
}

size_t TextRows(std::span<const std::string> rows) {
  return static_cast<size_t>(
      std::count_if(rows.begin(), rows.end(), [](const std::string& row) { return !row.empty(); }));
}

}  // namespace

std::vector<size_t> PageEnds(std::span<const std::string> rows) {
  std::vector<size_t> ends;
  size_t begin = 0;
  while (rows.size() - begin > kPageRows) {
    size_t latest = begin + kPageRows;
    if (rows[latest - 1].size() > kNoteRowText) --latest;
    begin = BreakBefore(rows, begin, latest);
    ends.push_back(begin);
  }
  ends.push_back(rows.size());
  if (ends.size() == 1 || TextRows(rows.subspan(begin)) >= kLastPageText) return ends;

  // A last page of a row or two, often only the attribution, reads as lost: the page before
  // gives it some of its rows.
  const size_t before = ends.size() > 2 ? ends[ends.size() - 3] : 0;
  size_t latest = begin;
  for (size_t text = TextRows(rows.subspan(begin)); text < kLastPageText && latest > before + 1;) {
    if (!rows[--latest].empty()) ++text;
  }
  if (TextRows(rows.subspan(latest)) < kLastPageText) return ends;
  size_t end = BreakBefore(rows, before, latest);
  if (rows.size() - end > kPageRows) end = latest;
  if (rows.size() - end > kPageRows || rows[end].empty()) return ends;
  // A page that ends after a blank row may end after another, but never inside a run instead;
  // nor is a run a page holds cut for it.
  if (Cuts(rows, end) && (rows[begin - 1].empty() || FitsAPage(rows, RunAround(rows, end)))) {
    return ends;
  }
  ends[ends.size() - 2] = end;
  return ends;
}

void LayPage(std::span<const std::string> rows, bool continued, std::string& record) {
  record.assign(kRecordBytes, continued ? '\0' : ' ');
  for (size_t r = 0; r < rows.size(); ++r) {
    const size_t start = r * kPageColumns;
    record.replace(start, kPageColumns, kPageColumns, ' ');
    record.replace(start, rows[r].size(), rows[r]);
  }
  if (continued) {
    record.replace(kGoesOnNoteAt, kGoesOnNote.size(), kGoesOnNote);
    record.replace(kRecordBytes - kContinuationMark.size(), kContinuationMark.size(),
                   kContinuationMark);
  }
}

bool IsContinued(std::string_view record) {
  return record.size() == kRecordBytes && record.ends_with(kContinuationMark);
}

}  // namespace fnissare
