#include "flow/one_story.h"

#include <fcntl.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <exception>
#include <functional>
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

// What a try in one folder came to: the run's exit status, or why there was nothing to show.
struct Tried {
  std::optional<int> status = std::nullopt;
  std::string nothing = {};  // code page 437
};

// Draws of a record before the story is looked for from the last one drawn instead. Only a
// file of very few stories starting among very many continuation pages ever gets that far.
constexpr int kDraws = 64;

// The record as its page shows the story: without the note that the story goes on.
StoryRecord WithoutNote(const StoryRecord& record) {
  StoryRecord shown = record;
  if (record.showsGoesOnNote()) {
    std::fill_n(shown.bytes.begin() + kGoesOnNoteAt, kGoesOnNote.size(), ' ');
  }
  return shown;
}

// A story's length as StoryLength counts it, taken a page at a time so that a story of any
// number of pages is counted without being held.
class LengthCount {
 public:
  void add(const StoryRecord& page) {
    const size_t end = page.textEnd();
    for (size_t row = 0; row < end; row += kPageCols) {
      gap_ = true;  // a row ends in a line end, and so does a page before the next
      const char* const last = page.bytes.data() + std::min<size_t>(row + kPageCols, end);
      for (const char* at = page.bytes.data() + row; at != last; ++at) {
        if (LooksBlank(static_cast<uint8_t>(*at))) {
          gap_ = true;
        } else {
          length_ += gap_ && length_ > 0 ? 2 : 1;
          gap_ = false;
        }
      }
    }
  }
  int64_t length() const { return length_; }

 private:
  int64_t length_ = 0;
  bool gap_ = false;  // blanks or a line end since the last character
};

bool Qualifies(const StoryChoice& choice, int64_t length) {
  switch (choice.size) {
    case StoryChoice::Size::kShort:
      return length <= choice.length;
    case StoryChoice::Size::kLong:
      return length > choice.length;
    case StoryChoice::Size::kAny:
      break;
  }
  return true;
}

// The files of the categories asked for in one folder, open and counted.
struct Shelf {
  std::span<const Category* const> categories;
  std::span<StoryReader> readers;
  std::span<const int64_t> counts;
  int64_t total;
  std::function<void(const std::string&, std::string_view)> complain;

  // False, with the file named, when the record cannot be read.
  bool read(RecordPlace place, StoryRecord& record) const {
    if (readers[place.file].readRecord(place.record, record)) return true;
    complain(Named(*categories[place.file], ": "_cp437),
             std::strerror(readers[place.file].error()));
    return false;
  }
};

enum class Found { kStory, kNone, kFailed };

// Any story: a record drawn among all of them, again while it only continues the page before
// it. Each story is then as likely as any other, and a draw costs the same in a file of any
// size.
Found DrawAny(const Shelf& shelf, RecordPlace& place) {
  StoryRecord record;
  bool starts = false;
  for (int draw = 0; draw < kDraws && !starts; ++draw) {
    place = PlaceOf(shelf.counts, RandomBelow(shelf.total));
    if (place.record == 1) {
      starts = true;
    } else {
      if (!shelf.read({place.file, place.record - 1}, record)) return Found::kFailed;
      starts = !record.goesOn();
    }
  }
  // Back from the last page drawn to the page its story starts on.
  while (!starts) {
    --place.record;  // the page before it goes on, so it is of the same story
    if (place.record == 1) break;
    if (!shelf.read({place.file, place.record - 1}, record)) return Found::kFailed;
    starts = !record.goesOn();
  }
  return Found::kStory;
}

// A short or a long story by drawing: a record drawn among all of them is kept only when it
// starts a story that qualifies, so each draw gives every qualifying story the same chance,
// one in all the records, and the story kept is any of them as likely. `pages` holds it.
//
// The pick stays fair whatever the number of draws: when they all miss, ReadThrough picks
// among the same stories as evenly, and a mix of two even picks is even. The number only sets
// the time. With a story in a hundred qualifying and the page or two most stories take, a draw
// hits at least once in 200, so 4096 draws all miss once in 10^9 runs, while a file without
// any costs a few thousand reads more before it is read through. Draws are never more than the
// records, as so many cost as much as reading them all.
Found DrawQualifying(const Shelf& shelf, const StoryChoice& choice, int64_t draws,
                     RecordPlace& place, std::vector<StoryRecord>& pages) {
  StoryRecord record;
  for (int64_t draw = 0; draw < draws; ++draw) {
    place = PlaceOf(shelf.counts, RandomBelow(shelf.total));
    if (place.record > 1) {
      if (!shelf.read({place.file, place.record - 1}, record)) return Found::kFailed;
      if (record.goesOn()) continue;
    }
    pages.clear();
    LengthCount count;
    for (int64_t n = place.record; n <= shelf.counts[place.file]; ++n) {
      if (!shelf.read({place.file, n}, record)) return Found::kFailed;
      pages.push_back(record);
      count.add(record);
      if (!record.goesOn()) break;
      // Too long for --short already: the rest need not be read.
      if (choice.size == StoryChoice::Size::kShort && count.length() > choice.length) break;
    }
    if (Qualifies(choice, count.length())) return Found::kStory;
  }
  return Found::kNone;
}

// A short or a long story by reading every file through once, front to back, holding nothing
// but the count of the story read: the k-th story that qualifies takes the place of the one
// kept with a chance of 1 in k, which leaves each of them kept as likely.
Found ReadThrough(const Shelf& shelf, const StoryChoice& choice, RecordPlace& kept) {
  std::mt19937_64 generator(static_cast<uint64_t>(RandomBelow(INT64_MAX)));
  int64_t qualified = 0;
  StoryRecord record;
  for (size_t file = 0; file < shelf.counts.size(); ++file) {
    LengthCount count;
    RecordPlace start{file, 1};
    for (int64_t n = 1; n <= shelf.counts[file]; ++n) {
      if (!shelf.read({file, n}, record)) return Found::kFailed;
      count.add(record);
      // A story ends on a page that does not go on, or with its file.
      if (record.goesOn() && n < shelf.counts[file]) continue;
      if (Qualifies(choice, count.length())) {
        ++qualified;
        if (std::uniform_int_distribution<int64_t>(0, qualified - 1)(generator) == 0) {
          kept = start;
        }
      }
      count = {};
      start = {file, n + 1};
    }
  }
  return qualified > 0 ? Found::kStory : Found::kNone;
}

// What says that no story is of the size asked for.
std::string NoneOfTheSize(const StoryChoice& choice, std::span<const Category* const> categories,
                          std::string_view keys) {
  std::string message =
      keys.size() == 1 ? Named(*categories.front(), " har") : std::string("det finns");
  message += choice.size == StoryChoice::Size::kShort ? " ingen historia på högst "_cp437
                                                      : " ingen historia på mer än "_cp437;
  message += std::to_string(choice.length) + " tecken";
  if (keys.size() > 1) message += " av de sorterna";
  return message;
}

// One story from the files of `categories` in `folder`, those of `keys` or of any. Quiet, it says
// nothing of a file it cannot read and only ends the run once a story is printed or cannot be.
Tried PrintFrom(int folder, std::span<const Category* const> categories, std::string_view keys,
                const StoryChoice& choice, int draws, const Charset& charset, int out, int err,
                bool quiet) {
  const bool named = keys.size() == 1;
  const auto complain = [&](const std::string& message, std::string_view host_text = {}) {
    if (!quiet) Complain(err, charset, message, host_text);
  };
  const Tried failed = quiet ? Tried{} : Tried{.status = 1};
  // Every file is opened and counted before one is picked; none is read past the story picked
  // and the page before each page drawn, unless the files are read through for a story of a
  // size that few have.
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

  const Shelf shelf{categories, readers, counts, total, complain};
  RecordPlace place{};
  std::vector<StoryRecord> pages;
  Found found = Found::kStory;
  if (choice.size == StoryChoice::Size::kAny) {
    found = DrawAny(shelf, place);
  } else {
    found = DrawQualifying(shelf, choice, std::min<int64_t>(draws, total), place, pages);
    if (found == Found::kNone) {
      pages.clear();
      found = ReadThrough(shelf, choice, place);
    }
    if (found == Found::kNone) {
      // The folder has stories, only none of that size: that is the answer, wherever it came.
      Complain(err, charset, NoneOfTheSize(choice, categories, keys));
      return {.status = 1};
    }
  }
  if (found == Found::kFailed) return failed;
  // A drawn story is read already; one found otherwise is read from its first page.
  if (pages.empty()) {
    StoryRecord record;
    for (int64_t n = place.record; n <= counts[place.file]; ++n) {
      if (!shelf.read({place.file, n}, record)) return failed;
      pages.push_back(record);
      if (!record.goesOn()) break;
    }
  }
  std::string text;
  if (choice.which) {
    text =
        charset.Text(std::string("(").append(categories[place.file]->file_name).append(")\n%\n"));
  }
  text += StoryText(pages, charset);
  // Printing is the run's own business, from whichever folder the story came.
  if (!WriteAll(out, text)) {
    Complain(err, charset, "kan inte skriva historien: "_cp437, std::strerror(errno));
    return {.status = 1};
  }
  return {.status = 0};
}

}  // namespace

std::vector<std::string> StoryRows(const StoryRecord& page) {
  const StoryRecord record = WithoutNote(page);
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

int64_t StoryLength(std::span<const StoryRecord> pages) {
  LengthCount count;
  for (const StoryRecord& page : pages) count.add(page);
  return count.length();
}

RecordPlace PlaceOf(std::span<const int64_t> counts, int64_t n) {
  size_t file = 0;
  while (file + 1 < counts.size() && n >= counts[file]) n -= counts[file++];
  return {file, n + 1};
}

int PrintOneStory(std::string_view keys, const StoryChoice& choice, const Charset& charset, int out,
                  int err, int draws) {
  const std::vector<const Category*> categories = ChosenCategories(keys);
  if (categories.empty()) return 2;

  const Tried here = PrintFrom(AT_FDCWD, categories, keys, choice, draws, charset, out, err, false);
  if (here.status) return *here.status;
  // A folder of one's own not yet filled: a story from those installed with the program.
  const InstalledFolder installed;
  if (installed.fd() >= 0) {
    const Tried there =
        PrintFrom(installed.fd(), categories, keys, choice, draws, charset, out, err, true);
    if (there.status) return *there.status;
  }
  Complain(err, charset, here.nothing);
  return 1;
}

}  // namespace fnissare
