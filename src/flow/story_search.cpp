#include "flow/story_search.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <span>

#include "flow/category_table.h"
#include "flow/installed_stories.h"
#include "flow/menus.h"
#include "flow/plain_output.h"
#include "flow/story_pattern.h"
#include "storage/story_reader.h"
#include "streams/write_all.h"
#include "text/cp437.h"

namespace fnissare {
namespace {

constexpr size_t kPageCols = 80;
constexpr size_t kPageRows = kRecordLength / kPageCols;
static_assert(sizeof(StoryRecord) == kRecordLength);

bool IsBlank(char32_t code_point) {
  return code_point == U' ' || (code_point >= U'\t' && code_point <= U'\r') || code_point == 0xA0;
}

// A story file read from its front to its back, many records a read.
class StoryStream {
 public:
  StoryStream() = default;
  StoryStream(const StoryStream&) = delete;
  StoryStream& operator=(const StoryStream&) = delete;

  StoryReader::Opened Open(std::string_view cp437_name, int folder) {
    const StoryReader::Opened opened = reader_.open(cp437_name, folder);
    if (opened == StoryReader::Opened::kOpen) {
      reader_.readInOrder();
      run_.emplace(reader_, 1);
    }
    return opened;
  }

  // Whole records in the file when it was opened; it is read no further.
  int64_t count() const { return reader_.recordCount(); }
  // The next record, or none at the end or when a read fails (error() then says why).
  const StoryRecord* Next() { return run_ ? run_->Next() : nullptr; }
  // The number, from 1, of the record Next() gave last.
  int64_t number() const { return run_ ? run_->number() : 0; }

  // Hands `page` records `first` to `last` again, from the run read last where it still holds
  // them, else read afresh in runs; false when one cannot be read.
  template <typename Page>
  bool ReadAgain(int64_t first, int64_t last, Page&& page) {
    RecordRun again(reader_, first);
    const bool held = run_ && run_->HeldRecord(first) != nullptr;
    for (int64_t n = first; n <= last; ++n) {
      const StoryRecord* record = held ? run_->HeldRecord(n) : again.Next();
      if (!record || !page(*record)) return record != nullptr;
    }
    return true;
  }

  int error() const { return reader_.error(); }
  void Close() {
    run_.reset();
    reader_.close();
  }

 private:
  StoryReader reader_;
  std::optional<RecordRun> run_;
};

// The files of the categories chosen, open to be read: those of the current folder or, when it
// holds no record of them, those installed with the program.
class ChosenFiles {
 public:
  ChosenFiles(std::string_view keys, const Charset& charset, int err)
      : charset_(charset), err_(err), categories_(ChosenCategories(keys)) {
    if (OpenAll(AT_FDCWD) > 0) return;
    const InstalledFolder installed;
    if (installed.fd() < 0) return;
    in_use_ = 1;
    if (OpenAll(installed.fd()) > 0) {
      SayReadingTheInstalledStories(err, charset);
    } else {
      in_use_ = 0;
    }
  }

  size_t size() const { return categories_.size(); }
  const Category& category(size_t i) const { return *categories_[i]; }
  StoryStream& stream(size_t i) { return streams_[in_use_][i]; }

  // Names a file that could not be read to its end.
  void ReadFailed(size_t i) {
    Complain(err_, charset_, FileMessage(category(i), ": "_cp437),
             std::strerror(stream(i).error()));
  }

 private:
  // The whole records of the chosen files in `folder`; those that cannot be read are named.
  int64_t OpenAll(int folder) {
    int64_t total = 0;
    for (size_t i = 0; i < categories_.size(); ++i) {
      switch (stream(i).Open(categories_[i]->file_name, folder)) {
        case StoryReader::Opened::kOpen:
          total += stream(i).count();
          break;
        case StoryReader::Opened::kMissing:
          break;
        case StoryReader::Opened::kNotAFile:
          Complain(err_, charset_, FileMessage(category(i), " är ingen vanlig fil"_cp437));
          break;
        case StoryReader::Opened::kFailed:
          ReadFailed(i);
          break;
      }
    }
    return total;
  }

  const Charset& charset_;
  int err_;
  std::vector<const Category*> categories_;
  // The streams of the current folder's files, and those of the installed ones.
  std::array<std::array<StoryStream, kCategoryTable.size()>, 2> streams_;
  size_t in_use_ = 0;
};

// `text` padded with blanks to `width`, on the left or the right.
std::string Padded(std::string text, size_t width, bool right) {
  if (text.size() >= width) return text;
  const std::string blanks(width - text.size(), ' ');
  return right ? blanks + text : text + blanks;
}

}  // namespace

StoryMatcher::StoryMatcher(std::string_view text, const Charset& charset) {
  for (int b = 0; b < 256; ++b) {
    const auto byte = static_cast<uint8_t>(b);
    symbols_[byte] = LooksBlank(byte) ? kBlank : Cp437SmallLetter(byte);
  }

  std::string utf8(text);
  if (!charset.utf8()) {
    utf8.clear();
    TypedText(charset).ToUtf8(text, utf8);
  }
  for (size_t at = 0, length = 1; at < utf8.size(); at += length) {
    const std::optional<char32_t> code_point =
        DecodeUtf8(std::string_view(utf8).substr(at), length);
    uint16_t symbol = kNever;
    if (!code_point) {
      length = 1;
    } else if (IsBlank(*code_point)) {
      symbol = kBlank;
    } else {
      // A capital the code page lacks may have its small letter there.
      std::optional<uint8_t> byte = UnicodeToCp437(*code_point);
      if (!byte) byte = UnicodeToCp437(SmallLetterOf(*code_point));
      if (byte) symbol = symbols_[*byte];
    }
    if (symbol == kBlank && (pattern_.empty() || pattern_.back() == kBlank)) continue;
    pattern_.push_back(symbol);
  }
  if (!pattern_.empty() && pattern_.back() == kBlank) pattern_.pop_back();
  if (pattern_.empty()) pattern_.push_back(kNever);

  // For each i, the length of the longest start of the pattern that also ends its first i
  // symbols.
  fallback_.assign(pattern_.size() + 1, 0);
  for (size_t i = 1, kept = 0; i < pattern_.size(); ++i) {
    while (kept > 0 && pattern_[i] != pattern_[kept]) kept = fallback_[kept];
    if (pattern_[i] == pattern_[kept]) ++kept;
    fallback_[i + 1] = kept;
  }
}

void StoryMatcher::Restart() {
  state_ = 0;
  after_blank_ = true;
}

bool StoryMatcher::Feed(const StoryRecord& page) {
  if (found()) return true;
  const size_t end = page.textEnd();
  for (size_t row = 0; row < kRecordLength && !found(); row += kPageCols) {
    Scan(page.bytes.data() + row, std::min(row + kPageCols, end) - row);
    Step(kBlank);
  }
  return found();
}

void StoryMatcher::Scan(const char* bytes, size_t size) {
  const auto* byte = reinterpret_cast<const uint8_t*>(bytes);
  const uint16_t first = pattern_.front();
  size_t i = 0;
  while (i < size && !found()) {
    if (state_ == 0) {
      // Most of a story is passed over here, a byte at a time, until the pattern may start.
      while (i < size && symbols_[byte[i]] != first) ++i;
      if (i == size) break;
    }
    Step(symbols_[byte[i++]]);
  }
}

void StoryMatcher::Step(uint16_t symbol) {
  if (found()) return;
  if (symbol == kBlank) {
    if (after_blank_) return;
    after_blank_ = true;
  } else {
    after_blank_ = false;
  }
  while (state_ > 0 && pattern_[state_] != symbol) state_ = fallback_[state_];
  if (pattern_[state_] == symbol) ++state_;
}

void AppendPageText(const StoryRecord& page, const Charset& charset, std::string& text) {
  const std::string_view bytes(page.bytes.data(), page.bytes.size());
  const bool continued = page.goesOn();
  const size_t end = page.textEnd();
  std::array<std::string_view, kPageRows> rows;
  size_t used = 0;
  for (size_t r = 0; r < kPageRows; ++r) {
    std::string_view row = bytes.substr(r * kPageCols, std::min(kPageCols, end - r * kPageCols));
    // Rows of byte 0 after the last row of a page that goes on only fill the page; blank rows
    // belong to the story.
    const bool padding = continued && row.find_first_not_of('\0') == std::string_view::npos;
    while (!row.empty() && LooksBlank(static_cast<uint8_t>(row.back()))) row.remove_suffix(1);
    rows[r] = row;
    if (continued ? !padding : !row.empty()) used = r + 1;
  }
  for (size_t r = 0; r < used; ++r) {
    for (const char c : rows[r]) text += charset.Glyph(static_cast<uint8_t>(c));
    // A row of a lone "%" would read back as the end of the story.
    if (rows[r] == "%") text += ' ';
    text += '\n';
  }
}

namespace {

// --find with either kind of matcher: Restart at a story's first page, Feed each page, found()
// once its last page is fed. Returns how many stories matched, none when the output could not
// be written.
template <typename Matcher>
std::optional<int64_t> PrintMatches(Matcher& matcher, std::string_view keys, const Charset& charset,
                                    int out, int err, size_t width) {
  ChosenFiles files(keys, charset, err);
  PlainOutput output(charset, out, err, "kan inte skriva: "_cp437, width);
  int64_t all_found = 0;
  for (size_t i = 0; i < files.size(); ++i) {
    StoryStream& stream = files.stream(i);
    int64_t found = 0;
    bool failed = false;
    // A story that matches is printed once its last page has been read, from its first page
    // on, a piece at a time however long it is; false when a page cannot be read again.
    const auto print = [&](int64_t first, int64_t last) {
      if (all_found + found > 0) output.text() += "%\n";
      ++found;
      return stream.ReadAgain(first, last, [&](const StoryRecord& page) {
        AppendPageText(page, charset, output.text());
        return output.Flush();
      });
    };
    int64_t first = 1;
    bool starts = true;
    while (const StoryRecord* page = stream.Next()) {
      if (starts) {
        matcher.Restart();
        first = stream.number();
      }
      matcher.Feed(*page);
      starts = !page->goesOn();
      if (starts && matcher.found()) {
        if (!print(first, stream.number())) {
          failed = true;
          break;
        }
        if (!output.Flush()) return std::nullopt;
      }
    }
    // When the file's last page goes on, its story ends there all the same.
    if (!starts && !failed && matcher.found()) failed = !print(first, stream.number());
    if (failed || stream.number() < stream.count()) files.ReadFailed(i);
    stream.Close();
    if (!output.Flush(true)) return std::nullopt;
    const std::string count =
        charset.Text(files.category(i).file_name) + ": " + std::to_string(found) + "\n";
    WriteAll(err, count);
    all_found += found;
  }
  return all_found;
}

}  // namespace

int PrintMatchingStories(std::string_view keys, std::string_view text, bool pattern,
                         const Charset& charset, int out, int err, size_t width) {
  if (pattern) {
    StoryPattern matcher(text, charset);
    if (!matcher.error().empty()) {
      Complain(
          err, charset,
          matcher.bad_pattern() ? "felaktigt mönster: "_cp437 : "kan inte söka med mönster: "_cp437,
          matcher.error());
      return matcher.bad_pattern() ? 2 : 1;
    }
    const std::optional<int64_t> found = PrintMatches(matcher, keys, charset, out, err, width);
    if (found == 0) Complain(err, charset, "ingen historia passar mönstret: "_cp437, text);
    return found > 0 ? 0 : 1;
  }
  StoryMatcher matcher(text, charset);
  const std::optional<int64_t> found = PrintMatches(matcher, keys, charset, out, err, width);
  if (found == 0) Complain(err, charset, "ingen historia innehåller: "_cp437, text);
  return found > 0 ? 0 : 1;
}

int ListStories(std::string_view keys, const Charset& charset, int out, int err, size_t width) {
  ChosenFiles files(keys, charset, err);
  std::vector<int64_t> counts;
  int64_t total = 0;
  for (size_t i = 0; i < files.size(); ++i) {
    StoryStream& stream = files.stream(i);
    int64_t stories = 0;
    bool starts = true;
    while (const StoryRecord* page = stream.Next()) {
      if (starts) ++stories;
      starts = !page->goesOn();
    }
    if (stream.number() < stream.count()) files.ReadFailed(i);
    stream.Close();
    counts.push_back(stories);
    total += stories;
  }
  const auto share = [&](int64_t n) {
    const int64_t per_cent = total > 0 ? (n * 200 + total) / (total * 2) : 0;
    return Padded(std::to_string(per_cent), 3, true) + " %\n";
  };
  std::string list;
  for (size_t i = 0; i < files.size(); ++i) {
    const Category& category = files.category(i);
    list += category.key;
    list += "  " + Padded(std::string(category.file_name), 12, false) + "  " +
            Padded(std::string(ReadingMenuName(category.key)), 16, false) + "  " +
            Padded(std::to_string(counts[i]), 8, true) + "  " + share(counts[i]);
  }
  list += "   " + Padded("Summa", 30, false) + "  " + Padded(std::to_string(total), 8, true) +
          "  " + share(total);
  PlainOutput output(charset, out, err, "kan inte skriva: "_cp437, width);
  output.text() = charset.Text(list);
  return output.Flush(true) ? 0 : 1;
}

}  // namespace fnissare
