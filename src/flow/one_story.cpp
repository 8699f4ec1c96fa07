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

// One story from the files of `categories` in `folder`. Quiet, it says nothing of a file it
// cannot read and only ends the run once a story is printed or cannot be.
Tried PrintFrom(int folder, std::span<const Category* const> categories, char key,
                const Charset& charset, int out, int err, bool quiet) {
  const auto complain = [&](const std::string& message, std::string_view host_text = {}) {
    if (!quiet) Complain(err, charset, message, host_text);
  };
  const Tried failed = quiet ? Tried{} : Tried{.status = 1};
  // Every file is opened and counted before one is picked; none is read past its one record.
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
        // Of all four, a missing file only has no stories; asked for by name, it is an error.
        if (key == 0) break;
        return {.nothing = Named(category, " finns inte i den här mappen"_cp437)};
      case StoryReader::Opened::kNotAFile:
        complain(Named(category, " är ingen vanlig fil"_cp437));
        break;
      case StoryReader::Opened::kFailed:
        complain(Named(category, ": "_cp437), std::strerror(readers[i].error()));
        break;
    }
    // Of all four, the story comes from the files that can be read; a file asked for by name
    // has to be one of them.
    const bool unreadable =
        opened == StoryReader::Opened::kNotAFile || opened == StoryReader::Opened::kFailed;
    if (unreadable && key != 0) return failed;
    counts.push_back(unreadable ? 0 : readers[i].recordCount());
    total += counts.back();
  }
  if (total == 0) {
    return {.nothing = key == 0 ? std::string("det finns inga historier i den här mappen"_cp437)
                                : Named(*categories.front(), " har inga historier"_cp437)};
  }

  const RecordPlace place = PlaceOf(counts, RandomBelow(total));
  StoryRecord record;
  if (!readers[place.file].readRecord(place.record, record)) {
    complain(Named(*categories[place.file], ": "_cp437),
             std::strerror(readers[place.file].error()));
    return failed;
  }
  // Printing is the run's own business, from whichever folder the story came.
  if (!WriteAll(out, StoryText(record, charset))) {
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

std::string StoryText(const StoryRecord& record, const Charset& charset) {
  std::string text;
  for (const std::string& row : StoryRows(record)) {
    for (const char c : row) text += charset.Glyph(static_cast<uint8_t>(c));
    text += '\n';
  }
  return text;
}

RecordPlace PlaceOf(std::span<const int64_t> counts, int64_t n) {
  size_t file = 0;
  while (file + 1 < counts.size() && n >= counts[file]) n -= counts[file++];
  return {file, n + 1};
}

int PrintOneStory(char key, const Charset& charset, int out, int err) {
  std::vector<const Category*> categories;
  for (const Category& category : kCategoryTable) {
    if (key == 0 ? category.adding_header.has_value() : category.key == key) {
      categories.push_back(&category);
    }
  }
  if (categories.empty()) return 2;

  const Tried here = PrintFrom(AT_FDCWD, categories, key, charset, out, err, false);
  if (here.status) return *here.status;
  // A folder of one's own not yet filled: a story from those installed with the program.
  const InstalledFolder installed;
  if (installed.fd() >= 0) {
    const Tried there = PrintFrom(installed.fd(), categories, key, charset, out, err, true);
    if (there.status) return *there.status;
  }
  Complain(err, charset, here.nothing);
  return 1;
}

}  // namespace fnissare
