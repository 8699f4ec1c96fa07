#include "flow/one_story.h"

#include <fcntl.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <exception>
#include <functional>
#include <numeric>
#include <optional>
#include <random>
#include <string_view>

#include "flow/category_table.h"
#include "flow/installed_stories.h"
#include "flow/plain_output.h"
#include "flow/shown_stories.h"
#include "flow/story_characters.h"
#include "flow/story_of_the_day.h"
#include "storage/story_reader.h"
#include "text/cp437.h"

namespace fnissare {
namespace {

constexpr int kPageCols = 80;
constexpr int kPageRows = kRecordLength / kPageCols;

// One generator for the run, seeded once from the system's randomness: asking the system for
// every one of thousands of draws costs more than reading the records they draw.
std::mt19937_64& Generator() {
  static std::mt19937_64 generator = [] {
    try {
      std::random_device device;
      std::seed_seq seeds{device(), device(), device(), device()};
      return std::mt19937_64(seeds);
    } catch (const std::exception&) {
      // No source of randomness: the clock still varies from one start to the next.
      return std::mt19937_64(
          static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()));
    }
  }();
  return generator;
}

int64_t RandomBelow(int64_t bound) {
  return std::uniform_int_distribution<int64_t>(0, bound - 1)(Generator());
}

// What looking in one folder came to: the run's exit status, or why there was nothing to show.
struct FolderOutcome {
  std::optional<int> status = std::nullopt;
  std::string nothing = {};  // code page 437
};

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
    ForEachCharacter(page, gap_, [this](uint8_t, bool after_gap) {
      length_ += after_gap && length_ > 0 ? 2 : 1;
    });
  }
  int64_t length() const { return length_; }

 private:
  int64_t length_ = 0;
  bool gap_ = false;  // blanks or a line end since the last character
};

// Whether a story of this length is one to show. A story without a character, of blank or
// empty pages only, never is.
bool Qualifies(const StoryChoice& choice, int64_t length) {
  switch (choice.size) {
    case StoryChoice::Size::kShort:
      return length > 0 && length <= choice.length;
    case StoryChoice::Size::kLong:
      return length > choice.length;
    case StoryChoice::Size::kAny:
      break;
  }
  return length > 0;
}

// Whether the rest of a story can no longer change whether it qualifies: more pages only ever
// make it longer.
bool QualifyingIsSettled(const StoryChoice& choice, int64_t length) {
  return length > (choice.size == StoryChoice::Size::kAny ? 0 : choice.length);
}

// The files of the categories asked for in one folder, open and counted.
struct Shelf {
  std::span<const Category* const> categories;
  std::span<StoryReader> readers;
  std::span<const int64_t> counts;
  std::function<void(const std::string&, std::string_view)> complain;
  // The runs of records of all the files that may hold something, those a story with a
  // character can start on: a hole reads as byte 0, and a blank page there goes on to none.
  std::span<const RecordPlace> stored;  // the first record of each run
  std::span<const int64_t> stored_counts;
  int64_t stored_total;

  // The n-th of the stored records (from 0).
  RecordPlace StoredRecord(int64_t n) const {
    const RecordPlace at = PlaceOf(stored_counts, n);
    return {stored[at.file].file, stored[at.file].record + at.record - 1};
  }

  // The records of a file from `place` on, read in runs of `first_run` records and more.
  RecordRun RunFrom(RecordPlace place, size_t first_run,
                    size_t longest_run = RecordRun::kLongestRun) const {
    return RecordRun(readers[place.file], place.record, first_run, longest_run);
  }
  // Whether a read of the run failed; the file is then named.
  bool RunReadFailed(size_t file, const RecordRun& run) const {
    if (!run.failed()) return false;
    complain(FileMessage(*categories[file], ": "_cp437), std::strerror(readers[file].error()));
    return true;
  }
};

// The most runs of stored records a file may have; one with more is drawn from as if it had no
// holes.
constexpr size_t kMostStoredRuns = 1024;

// What a pick found. kNone: no story of the size asked for; kNoStory: not one story with a
// character.
enum class Found { kStory, kNone, kNoStory, kFailed };

// A story by drawing: a record drawn among all that may hold something is kept only when it
// starts a story that qualifies, so each draw gives every qualifying story the same chance, one
// in all those records, and the story kept is any of them as likely. The page before the one drawn
// comes in the same read, and the story is read only as far as it takes to tell.
//
// The pick stays fair whatever the number of draws: when they all miss, ReadThrough picks
// among the same stories as evenly, and a mix of two even picks is even. The number only sets
// the time. With a story in a hundred qualifying and the page or two most stories take, a draw
// hits at least once in 200, so 4096 draws all miss once in 10^9 runs, while a file without
// any costs a few thousand reads more before it is read through. Draws are never more than the
// records, as so many cost as much as reading them all.
Found Draw(const Shelf& shelf, const StoryChoice& choice, int64_t draws, RecordPlace& place) {
  for (int64_t draw = 0; draw < draws; ++draw) {
    place = shelf.StoredRecord(RandomBelow(shelf.stored_total));
    const bool first = place.record == 1;
    RecordRun run = shelf.RunFrom({place.file, first ? 1 : place.record - 1}, first ? 1 : 2);
    if (!first) {
      const StoryRecord* before = run.Next();
      if (!before) return shelf.RunReadFailed(place.file, run) ? Found::kFailed : Found::kNone;
      if (before->goesOn()) continue;
    }
    LengthCount count;
    while (const StoryRecord* page = run.Next()) {
      count.add(*page);
      if (!page->goesOn() || QualifyingIsSettled(choice, count.length())) break;
    }
    if (shelf.RunReadFailed(place.file, run)) return Found::kFailed;
    if (Qualifies(choice, count.length())) return Found::kStory;
  }
  return Found::kNone;
}

// Every story of the files in order, front to back, holding nothing but the story being read:
// `visit` is given where each starts and its length, as far as it takes to tell whether it
// qualifies, and returns false to stop. The holes of a sparse file are passed over: each record
// there reads as byte 0 only, a story of no character. False when a read failed.
bool WalkStories(const Shelf& shelf, const StoryChoice& choice,
                 const std::function<bool(RecordPlace, int64_t)>& visit) {
  for (size_t file = 0; file < shelf.counts.size(); ++file) {
    RecordRun run = shelf.RunFrom({file, 1}, RecordRun::kScanRun, RecordRun::kScanRun);
    LengthCount count;
    RecordPlace start{file, 1};
    while (const StoryRecord* page = run.Next()) {
      if (!QualifyingIsSettled(choice, count.length())) count.add(*page);
      // A story ends on a page that does not go on, or with its file.
      if (page->goesOn() && run.number() < shelf.counts[file]) continue;
      if (!visit(start, count.length())) return true;
      count = {};
      run.SkipHoles();
      start = {file, run.number() + 1};
    }
    if (shelf.RunReadFailed(file, run)) return false;
  }
  return true;
}

// A story by reading every file through once: the k-th story that qualifies takes the place of
// the one kept with a chance of 1 in k, which leaves each of them kept as likely.
Found ReadThrough(const Shelf& shelf, const StoryChoice& choice, RecordPlace& kept) {
  int64_t qualified = 0;
  bool any = false;
  const bool read = WalkStories(shelf, choice, [&](RecordPlace start, int64_t length) {
    any = any || length > 0;
    if (Qualifies(choice, length)) {
      ++qualified;
      if (RandomBelow(qualified) == 0) {
        kept = start;
      }
    }
    return true;
  });
  if (!read) return Found::kFailed;
  if (qualified > 0) return Found::kStory;
  return any ? Found::kNone : Found::kNoStory;
}

// The story of the day among those that qualify, in file order: the files are read through
// once to count them and once more as far as the one picked. Nothing but the stories and the
// date goes into the pick, so where the files hold the same stories it is the same.
Found ReadForTheDay(const Shelf& shelf, const StoryChoice& choice, int64_t day, RecordPlace& kept) {
  int64_t qualified = 0;
  bool any = false;
  const bool read = WalkStories(shelf, choice, [&](RecordPlace, int64_t length) {
    any = any || length > 0;
    qualified += Qualifies(choice, length) ? 1 : 0;
    return true;
  });
  if (!read) return Found::kFailed;
  if (qualified == 0) return any ? Found::kNone : Found::kNoStory;
  int64_t left = StoryOfTheDay(day, qualified);
  const bool found = WalkStories(shelf, choice, [&](RecordPlace start, int64_t length) {
    if (!Qualifies(choice, length)) return true;
    kept = start;
    return left-- > 0;
  });
  return found ? Found::kStory : Found::kFailed;
}

// A story not yet shown this round among those that qualify, any of them as likely; when all
// have been shown, a new round of them, which begins with any but the one shown last. The
// stories of a file are known by their places among its stories with a character, so that
// stories added at its end join the unseen. The state stays locked from its reading to its
// saving, so that runs at the same time never pick the same story nor lose one's showing.
Found ReadUnseen(const Shelf& shelf, const StoryChoice& choice, int folder, const Charset& charset,
                 int err, RecordPlace& kept) {
  // Where no story is there to pick, no round begins, so the state is neither read nor
  // spoken of; the look stops at the first story that qualifies.
  bool any_story = false;
  bool any_qualifies = false;
  const bool looked = WalkStories(shelf, choice, [&](RecordPlace, int64_t length) {
    any_story = any_story || length > 0;
    any_qualifies = Qualifies(choice, length);
    return !any_qualifies;
  });
  if (!looked) return Found::kFailed;
  if (!any_qualifies) return any_story ? Found::kNone : Found::kNoStory;

  ShownStories shown(folder, charset, err);
  struct Pick {
    int64_t among = 0;
    RecordPlace place{};
    size_t file = 0;
    int64_t story = 0;
    void Offer(RecordPlace at, size_t in_file, int64_t number) {
      if (RandomBelow(++among) == 0) *this = {among, at, in_file, number};
    }
  };
  Pick unseen, next_round, last;
  std::vector<int64_t> stories(shelf.counts.size(), 0);
  std::vector<std::vector<bool>> qualifying(shelf.counts.size());
  bool any = false;
  const bool read = WalkStories(shelf, choice, [&](RecordPlace start, int64_t length) {
    if (length == 0) return true;
    any = true;
    const char key = shelf.categories[start.file]->key;
    const int64_t number = stories[start.file]++;
    const bool qualifies = Qualifies(choice, length);
    qualifying[start.file].push_back(qualifies);
    if (!qualifies) return true;
    const std::vector<bool>& bits = shown.ShownBits(key);
    if (number >= static_cast<int64_t>(bits.size()) || !bits[number]) {
      unseen.Offer(start, start.file, number);
    }
    if (shown.last && shown.last->key == key && shown.last->story == number) {
      last.Offer(start, start.file, number);
    } else {
      next_round.Offer(start, start.file, number);
    }
    return true;
  });
  if (!read) return Found::kFailed;
  if (unseen.among + next_round.among + last.among == 0) {
    return any ? Found::kNone : Found::kNoStory;
  }
  // The state is fitted to what the files hold now: stories beyond those known are unseen, and
  // a file cut back keeps the marks of the stories still in it, as records are only appended.
  for (size_t file = 0; file < stories.size(); ++file) {
    shown.ShownBits(shelf.categories[file]->key).resize(stories[file], false);
  }
  Pick picked = unseen;
  if (picked.among == 0) {
    for (size_t file = 0; file < stories.size(); ++file) {
      std::vector<bool>& bits = shown.ShownBits(shelf.categories[file]->key);
      for (size_t n = 0; n < qualifying[file].size(); ++n) {
        if (qualifying[file][n]) bits[n] = false;
      }
    }
    picked = next_round.among > 0 ? next_round : last;
  }
  const char key = shelf.categories[picked.file]->key;
  shown.ShownBits(key)[picked.story] = true;
  shown.last = ShownStories::Last{key, picked.story};
  shown.Save();
  kept = picked.place;
  return Found::kStory;
}

// Appends a page's rows as lines, after an empty line when a page came before it.
void AppendStoryPage(const StoryRecord& page, bool first, const Charset& charset,
                     std::string& text) {
  if (!first) text += '\n';
  for (const std::string& row : StoryRows(page)) {
    for (const char c : row) text += charset.Glyph(static_cast<uint8_t>(c));
    text += '\n';
  }
}

// The message that no story is of the size asked for.
std::string NoneOfTheSize(const StoryChoice& choice, std::span<const Category* const> categories,
                          std::string_view keys) {
  std::string message =
      keys.size() == 1 ? FileMessage(*categories.front(), " har") : std::string("det finns");
  message += choice.size == StoryChoice::Size::kShort ? " ingen historia på högst "_cp437
                                                      : " ingen historia på mer än "_cp437;
  message += std::to_string(choice.length) + " tecken";
  if (keys.size() > 1) message += " av de sorterna";
  return message;
}

// One story from the files of `categories` in `folder`, those of `keys` or of any. From the
// installed folder it says nothing of a file it cannot read and only ends the run once a story
// is printed or cannot be; with --which it says that the installed stories are read.
FolderOutcome PrintFrom(int folder, std::span<const Category* const> categories,
                        std::string_view keys, const StoryChoice& choice, int draws,
                        const Charset& charset, int out, int err, bool installed) {
  const bool named = keys.size() == 1;
  const auto complain = [&](const std::string& message, std::string_view host_text = {}) {
    if (!installed) Complain(err, charset, message, host_text);
  };
  const FolderOutcome failed = installed ? FolderOutcome{} : FolderOutcome{.status = 1};
  // Every file is opened and counted before one is picked; none is read much past the story
  // picked and the page before each page drawn, unless the files are read through for a story
  // that few records start.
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
        // Among several files a missing one only has no stories; one asked for by name must
        // be there.
        if (!named) break;
        return {.nothing = FileMessage(category, " finns inte i den här mappen"_cp437)};
      case StoryReader::Opened::kNotAFile:
        complain(FileMessage(category, " är ingen vanlig fil"_cp437));
        break;
      case StoryReader::Opened::kFailed:
        complain(FileMessage(category, ": "_cp437), std::strerror(readers[i].error()));
        break;
    }
    // Among several files the story comes from those that can be read; a file asked for by
    // name must be readable.
    const bool unreadable =
        opened == StoryReader::Opened::kNotAFile || opened == StoryReader::Opened::kFailed;
    if (unreadable && named) return failed;
    counts.push_back(unreadable ? 0 : readers[i].recordCount());
    total += counts.back();
  }
  const auto no_stories = [&]() -> FolderOutcome {
    if (named) return {.nothing = FileMessage(*categories.front(), " har inga historier"_cp437)};
    return {.nothing = keys.empty()
                           ? std::string("det finns inga historier i den här mappen"_cp437)
                           : std::string("det finns inga historier av de sorterna i den här "
                                         "mappen"_cp437)};
  };
  if (total == 0) return no_stories();

  // Draws pass over the holes of a sparse file, where they could only miss.
  std::vector<RecordPlace> stored;
  std::vector<int64_t> stored_counts;
  for (size_t i = 0; i < counts.size(); ++i) {
    const auto runs = readers[i]
                          .storedRecords(kMostStoredRuns)
                          .value_or(std::vector<StoryReader::Stored>{{1, counts[i]}});
    for (const StoryReader::Stored& run : runs) {
      if (run.first > counts[i]) continue;
      stored.push_back({i, run.first});
      stored_counts.push_back(std::min(run.last, counts[i]) - run.first + 1);
    }
  }
  const int64_t stored_total =
      std::accumulate(stored_counts.begin(), stored_counts.end(), int64_t{0});
  const Shelf shelf{categories, readers, counts, complain, stored, stored_counts, stored_total};
  RecordPlace place{};
  Found found = Found::kNone;
  switch (choice.pick) {
    case StoryChoice::Pick::kRandom:
      found = Draw(shelf, choice, std::min<int64_t>(draws, stored_total), place);
      if (found == Found::kNone) found = ReadThrough(shelf, choice, place);
      break;
    case StoryChoice::Pick::kToday:
      found = ReadForTheDay(shelf, choice, LocalDayNumber(), place);
      break;
    case StoryChoice::Pick::kFresh:
      found = ReadUnseen(shelf, choice, folder, charset, err, place);
      break;
  }
  switch (found) {
    case Found::kStory:
      break;
    case Found::kNone:
      // The folder has stories, only none of that size. That is the answer, and the installed
      // stories are not tried.
      Complain(err, charset, NoneOfTheSize(choice, categories, keys));
      return {.status = 1};
    case Found::kNoStory:
      return no_stories();
    case Found::kFailed:
      return failed;
  }

  // A failed write is reported whichever folder the story came from. The story is written a
  // piece at a time, however many pages it has.
  if (installed && choice.which) SayReadingTheInstalledStories(err, charset);
  PlainOutput output(charset, out, err, "kan inte skriva historien: "_cp437, choice.width);
  if (choice.which) {
    output.text() =
        charset.Text(std::string("(").append(categories[place.file]->file_name).append(")\n%\n"));
  }
  RecordRun run = shelf.RunFrom(place, 1);
  for (bool first = true; const StoryRecord* page = run.Next(); first = false) {
    AppendStoryPage(*page, first, charset, output.text());
    if (!page->goesOn() || !output.Flush()) break;
  }
  if (shelf.RunReadFailed(place.file, run)) return failed;
  return {.status = output.Flush(true) ? 0 : 1};
}

}  // namespace

std::vector<std::string> StoryRows(const StoryRecord& page) {
  const StoryRecord record = WithoutNote(page);
  std::vector<std::string> rows;
  size_t kept = 0;
  for (int r = 0; r < kPageRows; ++r) {
    std::string_view row(record.bytes.data() + r * kPageCols, kPageCols);
    // Most rows of most pages are blanks or byte 0 only, and are passed over at once.
    static constexpr std::array<char, kPageCols> kZeros{};
    static constexpr std::array<char, kPageCols> kBlanks = [] {
      std::array<char, kPageCols> blanks{};
      blanks.fill(' ');
      return blanks;
    }();
    const auto all = [&](const std::array<char, kPageCols>& bytes) {
      return row == std::string_view(bytes.data(), bytes.size());
    };
    size_t end = all(kBlanks) || all(kZeros) ? 0 : row.size();
    while (end > 0 && LooksBlank(static_cast<uint8_t>(row[end - 1]))) --end;
    rows.emplace_back(row.substr(0, end));
    if (end > 0) kept = rows.size();
  }
  rows.resize(kept);
  return rows;
}

std::string StoryText(std::span<const StoryRecord> pages, const Charset& charset) {
  std::string text;
  for (const StoryRecord& page : pages) AppendStoryPage(page, &page == pages.data(), charset, text);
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

  const FolderOutcome here =
      PrintFrom(AT_FDCWD, categories, keys, choice, draws, charset, out, err, false);
  if (here.status) return *here.status;
  // A folder of one's own that has no stories yet gets one from those installed with the
  // program.
  const InstalledFolder installed;
  if (installed.fd() >= 0) {
    const FolderOutcome there =
        PrintFrom(installed.fd(), categories, keys, choice, draws, charset, out, err, true);
    if (there.status) return *there.status;
  }
  Complain(err, charset, here.nothing);
  return 1;
}

}  // namespace fnissare
