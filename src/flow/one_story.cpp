#include "flow/one_story.h"

#include <fcntl.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <exception>
#include <optional>
#include <random>
#include <string_view>

#include "flow/category_table.h"
#include "flow/installed_stories.h"
#include "flow/plain_output.h"
#include "storage/story_reader.h"
#include "terminal/cp437.h"
#include "terminal/write_all.h"

namespace fnissare {
namespace {

constexpr int kPageCols = 80;
constexpr int kPageRows = kRecordLength / kPageCols;

int64_t RandomBelow(int64_t bound) {
  std::uniform_int_distribution<int64_t> pick(0, bound - 1);
  try {
    std::random_device device;
    return pick(device);
  } catch (const std::exception&) {
    // No source of randomness: the clock still varies from one start to the next.
    std::mt19937_64 clock_seeded(
        static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()));
    return pick(clock_seeded);
  }
}

// The file's name and what follows it in a message.
std::string Named(const Category& category, std::string_view rest) {
  std::string message(category.file_name);
  message += rest;
  return message;
}

// What a try in one folder came to: the run's exit status, or why there was nothing to show.
struct Tried {
  std::optional<int> status = std::nullopt;
  std::string nothing = {};  // code page 437
};

// Draws of a record before the story is looked for from the last one drawn instead. Only a
// file of very few stories starting among very many continuation pages ever gets that far.
constexpr int kDraws = 64;

// One story from the files of `categories` in `folder`, those of `keys` or of any. Quiet, it says
// nothing of a file it cannot read and only ends the run once a story is printed or cannot be.
Tried PrintFrom(int folder, std::span<const Category* const> categories, std::string_view keys,
                const Charset& charset, int out, int err, bool quiet) {
  const bool named = keys.size() == 1;
  const auto complain = [&](const std::string& message, std::string_view host_text = {}) {
    if (!quiet) Complain(err, charset, message, host_text);
  };
  const Tried failed = quiet ? Tried{} : Tried{.status = 1};
  // Every file is opened and counted before one is picked; none is read past the story picked
  // and the page before each page drawn.
  std::array<StoryReader, kCategoryTable.size()> readers;
  std::vector<int64_t> counts;
  int64_t total = 0;
  for (size_t i = 0; i < categories.size(); ++i) {
    const Category& category = *categories[i];
    const StoryReader::Opened opened = readers[i].open(category.file_name, folder);
    switch (opened) {
      case StoryReader::Opened::kOpen:
        break;
      case StoryReader::Opened::kMissing:
        // Of several, a missing file only has no stories; asked for by name, it is an error.
        if (!named) break;
        return {.nothing = Named(category, " finns inte i den här mappen"_cp437)};
      case StoryReader::Opened::kNotAFile:
        complain(Named(category, " är ingen vanlig fil"_cp437));
        break;
      case StoryReader::Opened::kFailed:
        complain(Named(category, ": "_cp437), std::strerror(readers[i].error()));
        break;
    }
    // Of several, the story comes from the files that can be read; a file asked for by name
    // has to be one of them.
    const bool unreadable =
        opened == StoryReader::Opened::kNotAFile || opened == StoryReader::Opened::kFailed;
    if (unreadable && named) return failed;
    counts.push_back(unreadable ? 0 : readers[i].recordCount());
    total += counts.back();
  }
  if (total == 0) {
    if (named) return {.nothing = Named(*categories.front(), " har inga historier"_cp437)};
    return {.nothing = keys.empty()
                           ? std::string("det finns inga historier i den här mappen"_cp437)
                           : std::string("det finns inga historier av de sorterna i den här "
                                         "mappen"_cp437)};
  }

  StoryRecord record;
  RecordPlace place{};
  const auto read = [&](int64_t n) {
    if (readers[place.file].readRecord(n, record)) return true;
    complain(Named(*categories[place.file], ": "_cp437),
             std::strerror(readers[place.file].error()));
    return false;
  };
  // A record drawn among all of them, again while it only continues the page before it: each
  // story is then as likely as any other, and a draw costs the same in a file of any size.
  bool starts = false;
  for (int draw = 0; draw < kDraws && !starts; ++draw) {
    place = PlaceOf(counts, RandomBelow(total));
    if (place.record == 1) {
      starts = true;
    } else {
      if (!read(place.record - 1)) return failed;
      starts = !record.goesOn();
    }
  }
  // Back from the last page drawn to the page its story starts on.
  while (!starts) {
    --place.record;  // the page before it goes on, so it is of the same story
    if (place.record == 1) break;
    if (!read(place.record - 1)) return failed;
    starts = !record.goesOn();
  }

  std::vector<StoryRecord> pages;
  for (int64_t n = place.record; n <= counts[place.file]; ++n) {
    if (!read(n)) return failed;
    pages.push_back(record);
    if (!record.goesOn()) break;
  }
  // Printing is the run's own business, from whichever folder the story came.
  if (!WriteAll(out, StoryText(pages, charset))) {
    Complain(err, charset, "kan inte skriva historien: "_cp437, std::strerror(errno));
    return {.status = 1};
  }
  return {.status = 0};
}

}  // namespace

std::vector<std::string> StoryRows(const StoryRecord& record) {
  std::vector<std::string> rows;
  size_t kept = 0;
  for (int r = 0; r < kPageRows; ++r) {
    std::string_view row(record.bytes.data() + r * kPageCols, kPageCols);
    size_t end = row.size();
    while (end > 0 && LooksBlank(static_cast<uint8_t>(row[end - 1]))) --end;
    rows.emplace_back(row.substr(0, end));
    if (end > 0) kept = rows.size();
  }
  rows.resize(kept);
  return rows;
}

std::string StoryText(std::span<const StoryRecord> pages, const Charset& charset) {
  std::string text;
  for (const StoryRecord& page : pages) {
    if (&page != pages.data()) text += '\n';
    for (const std::string& row : StoryRows(page)) {
      for (const char c : row) text += charset.Glyph(static_cast<uint8_t>(c));
      text += '\n';
    }
  }
  return text;
}

RecordPlace PlaceOf(std::span<const int64_t> counts, int64_t n) {
  size_t file = 0;
  while (file + 1 < counts.size() && n >= counts[file]) n -= counts[file++];
  return {file, n + 1};
}

int PrintOneStory(std::string_view keys, const StoryChoice& /*choice*/, const Charset& charset,
                  int out, int err) {
  std::vector<const Category*> categories;
  for (const Category& category : kCategoryTable) {
    if (keys.empty() ? category.adding_header.has_value()
                     : keys.find(category.key) != std::string_view::npos) {
      categories.push_back(&category);
    }
  }
  if (categories.empty()) return 2;

  const Tried here = PrintFrom(AT_FDCWD, categories, keys, charset, out, err, false);
  if (here.status) return *here.status;
  // A folder of one's own not yet filled: a story from those installed with the program.
  const InstalledFolder installed;
  if (installed.fd() >= 0) {
    const Tried there = PrintFrom(installed.fd(), categories, keys, charset, out, err, true);
    if (there.status) return *there.status;
  }
  Complain(err, charset, here.nothing);
  return 1;
}

}  // namespace fnissare
