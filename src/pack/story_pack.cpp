#include "pack/story_pack.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <iostream>
#include <optional>
#include <ostream>

#include "pack/line_source.h"
#include "pack/output_file.h"
#include "pack/page_breaks.h"
#include "pack/page_shape.h"
#include "pack/row_fitter.h"
#include "pack/row_mapper.h"
#include "runtime/version_text.h"
#include "storage/story_record.h"
#include "text/cp437.h"
#include "text/shown_text.h"

namespace fnissare {
namespace {

constexpr auto kRecordBytes = static_cast<size_t>(kRecordLength);
constexpr size_t kMaxStoryRows = kMaxStoryRecords * kPageRows;
// Lines that wait for their story to tell its language hold about as much as its rows would.
constexpr size_t kMaxHeldBytes = 2 * kMaxStoryRows * kPageColumns;
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
constexpr std::string_view kStdinName = "standard input";
// Records unpacked from one read.
constexpr size_t kReadRecords = 32;

// Record n starts at byte (n - 1) * 1680, which the program keeps in 32 bits.
constexpr uint64_t kMaxRecords = (uint64_t{1} << 32) / kRecordBytes + 1;
static_assert((kMaxRecords - 1) * kRecordBytes < (uint64_t{1} << 32));
static_assert(kMaxRecords * kRecordBytes >= (uint64_t{1} << 32));

std::string Count(size_t n, std::string_view thing, std::string_view things = {}) {
  if (n == 1) return "1 " + std::string(thing);
  return std::to_string(n) + " " +
         (things.empty() ? std::string(thing) + "s" : std::string(things));
}

// Decodes one line into page columns for the strict check. Returns the offset of the first
// byte that is not UTF-8.
std::optional<size_t> DecodeRow(std::string_view line, std::u32string& row) {
  row.clear();
  size_t pos = 0;
  while (pos < line.size()) {
    size_t length = 0;
    std::optional<char32_t> code_point = DecodeUtf8(line.substr(pos), length);
    if (!code_point) return pos;
    if (*code_point == U'\t') {
      row.append(kTabStop - row.size() % kTabStop, U' ');
    } else {
      row += *code_point;
    }
    pos += length;
  }
  while (!row.empty() && row.back() == U' ') row.pop_back();
  return std::nullopt;
}

// Fills `bytes` with the row as it stands; returns why it does not fit a page row as it is,
// as "row R[, column C]: what", empty when it fits.
std::string CheckRow(const std::u32string& row, size_t number, std::string& bytes) {
  const std::string place = "row " + std::to_string(number);
  if (row.size() > kPageColumns) {
    return place + ": the row is " + std::to_string(row.size()) +
           " characters long; a page row holds " + std::to_string(kPageColumns);
  }
  bytes.clear();
  for (size_t c = 0; c < row.size(); ++c) {
    const std::string at = place + ", column " + std::to_string(c + 1) + ": ";
    if (row[c] < 0x20 || row[c] == 0x7F) {
      return at + NameCharacter(row[c]) + " is a control character";
    }
    std::optional<uint8_t> byte = UnicodeToCp437(row[c]);
    if (!byte) return at + NameCharacter(row[c]) + " has no code page 437 byte";
    if (!ShowsOnPage(*byte)) {
      return at + NameCharacter(row[c]) + " is code page 437 byte " + std::to_string(*byte) +
             ", which the page acts on instead of showing";
    }
    bytes += static_cast<char>(*byte);
  }
  return {};
}

// Some Russian collections write ё as a backtick, as the code pages they were typed in
// lacked it: a backtick after a Cyrillic letter and before another, a blank, punctuation or
// the line's end, unless it closes a word that one opened. It is a capital where the letters
// around it are. Returns the line with those read as ё, in `scratch` when it changed, and
// counts them in `count`.
std::string_view YoForBackticks(std::string_view line, std::string& scratch, size_t& count) {
  constexpr std::u32string_view kPunctuation = U"\u2026\u00AB\u00BB\u2013\u2014\u201E\u201C\u201D";
  const auto is_capital = [](char32_t c) { return c >= 0x400 && c <= 0x42F; };
  // The character that ends just before `at`, and where it starts.
  const auto before = [line](size_t at, size_t& start) -> std::optional<char32_t> {
    start = at;
    while (start > 0 && at - start < 4) {
      --start;
      if ((static_cast<uint8_t>(line[start]) & 0xC0) != 0x80) break;
    }
    size_t length = 0;
    const std::optional<char32_t> c = DecodeUtf8(line.substr(start, at - start), length);
    return c && length == at - start ? c : std::nullopt;
  };
  size_t copied = 0;
  for (size_t at = line.find('`'); at != std::string_view::npos; at = line.find('`', at + 1)) {
    size_t start = 0;
    const std::optional<char32_t> letter = at > 0 ? before(at, start) : std::nullopt;
    if (!letter || !IsCyrillicLetter(*letter)) continue;
    size_t length = 0;
    const std::optional<char32_t> next =
        at + 1 < line.size() ? DecodeUtf8(line.substr(at + 1), length) : U' ';
    if (!next) continue;
    const bool letter_next = IsCyrillicLetter(*next);
    const bool ends_word =
        *next == U' ' || *next == U'\t' ||
        (*next < 0x80 && *next != U'`' && std::ispunct(static_cast<int>(*next))) ||
        kPunctuation.find(*next) != std::u32string_view::npos;
    if (!letter_next && !ends_word) continue;
    if (!letter_next) {
      // One that closes a word a backtick opened is a quote mark.
      size_t word = start;
      size_t next_start = 0;
      while (word > 0) {
        const std::optional<char32_t> c = before(word, next_start);
        if (!c || !IsCyrillicLetter(*c)) break;
        word = next_start;
      }
      if (word > 0 && line[word - 1] == '`') continue;
    }
    bool capital = is_capital(*letter);
    if (capital && letter_next) {
      capital = is_capital(*next);
    } else if (capital) {
      size_t first = 0;
      const std::optional<char32_t> first_letter = start > 0 ? before(start, first) : std::nullopt;
      capital = first_letter && is_capital(*first_letter);
    }
    if (copied == 0) scratch.clear();
    scratch.append(line.substr(copied, at - copied));
    scratch += capital ? "\u0401" : "\u0451";
    copied = at + 1;
    ++count;
  }
  if (copied == 0) return line;
  scratch.append(line.substr(copied));
  return scratch;
}

// Takes a text line by line and hands on whole records, one story at a time.
class StoryPacker {
 public:
  using RecordSink = std::function<std::string(std::string_view)>;

  StoryPacker(std::string file_name, const PackOptions& options, RecordSink records,
              const NoteSink& notes, PackResult& result)
      : file_name_(std::move(file_name)),
        options_(options),
        adapt_(!options.strict && !options.skip_unfit),
        records_(std::move(records)),
        notes_(notes),
        result_(result) {}

  // Each returns an error message, empty when packing goes on.
  std::string Line(std::string_view line, size_t number) {
    if (number == 1 && line.starts_with(kByteOrderMark)) line.remove_prefix(kByteOrderMark.size());
    if (line == "%") return EndStory();
    if (rows_seen_ == 0) first_line_ = number;
    ++rows_seen_;
    return adapt_ ? FitLine(line, number) : CheckLine(line, number);
  }
  std::string Finish() { return EndStory(); }

 private:
  std::string Place(size_t line) const {
    return file_name_ + ":" + std::to_string(line) + ": story " + std::to_string(numbered_ + 1);
  }
  std::string NotUtf8(size_t line, size_t offset) const {
    return Place(line) + ", row " + std::to_string(rows_seen_) + ": the text is not UTF-8 (byte " +
           std::to_string(offset + 1) + " of the line); name its encoding with --from-encoding";
  }

  std::string FitLine(std::string_view line, size_t number) {
    const RowChanges before = changes_;
    const size_t backticks = backticks_;
    const std::string_view read = line;
    line = YoForBackticks(line, yo_line_, backticks_);
    size_t bad = mapper_.Map(line, row_, changes_);
    if (bad != std::string::npos) {
      // The place in the line as read, where a backtick is one byte and ё two.
      RowChanges ignored;
      if (backticks_ != backticks) bad = mapper_.Map(read, row_, ignored);
      return NotUtf8(number, bad);
    }
    if (changed_line_ == 0 && (changes_ != before || backticks_ != backticks)) {
      changed_line_ = number;
    }
    if (line.find_first_not_of(" \t") != std::string_view::npos) has_text_ = true;
    const size_t visible = mapper_.Visible();
    if (visible_ == 0) text_line_ = number;
    visible_ += visible;
    if (too_tall_) return {};
    // Rows from the first whose Cyrillic was spelt in a language the story has not told yet
    // wait until it tells, and are spelt again then.
    if (!mapper_.language_told() && (mapper_.guessed_language() || !held_.empty()) &&
        held_bytes_ + line.size() <= kMaxHeldBytes) {
      if (held_.empty()) held_language_ = mapper_.language();
      held_bytes_ += line.size() + row_.size();
      held_.push_back({std::string(line), row_, mapper_.columns(), mapper_.StartsItem(), number});
      return {};
    }
    // Before the lines held are mapped again.
    const size_t columns = mapper_.columns();
    const bool item = mapper_.StartsItem();
    if (!held_.empty()) FitHeld();
    FitRow(row_, columns, item, number);
    return {};
  }

  void FitRow(std::string_view row, size_t columns, bool item, size_t number) {
    if (too_tall_) return;
    fitter_.Add(row, columns, item, number, rows_, row_lines_);
    if (rows_.size() > kMaxStoryRows) {
      // Rows past the limit do no harm while they are empty: trailing ones go anyway.
      if (std::all_of(rows_.begin() + kMaxStoryRows, rows_.end(),
                      [](const std::string& row) { return row.empty(); })) {
        rows_.resize(kMaxStoryRows);
        row_lines_.resize(kMaxStoryRows);
      } else {
        too_tall_ = true;
        rows_ = {};
        row_lines_ = {};
      }
    }
  }

  void FitHeld() {
    // Spelt again only when the story told another language than the one guessed.
    const bool again = mapper_.language() != held_language_;
    RowChanges counted;  // when the lines were first read
    std::string row;
    for (const Held& held : held_) {
      if (!again) {
        FitRow(held.row, held.columns, held.item, held.number);
        continue;
      }
      mapper_.Map(held.line, row, counted);
      FitRow(row, mapper_.columns(), mapper_.StartsItem(), held.number);
    }
    held_.clear();
    held_bytes_ = 0;
  }

  std::string CheckLine(std::string_view line, size_t number) {
    if (std::optional<size_t> bad = DecodeRow(line, wide_row_)) return NotUtf8(number, *bad);
    if (wide_row_.empty()) {
      if (rows_seen_ <= kPageRows) rows_.emplace_back();
      return {};
    }
    if (!has_text_) text_line_ = number;
    has_text_ = true;
    last_text_row_ = rows_seen_;
    if (!unfit_.empty()) return {};
    if (rows_seen_ > kPageRows) {
      if (tall_line_ == 0) tall_line_ = first_line_ + kPageRows;
      return {};
    }
    std::string reason = CheckRow(wide_row_, rows_seen_, row_);
    if (!reason.empty()) {
      if (options_.strict) return Place(number) + ", " + reason;
      unfit_ = std::move(reason);
      unfit_line_ = number;
      return {};
    }
    rows_.push_back(row_);
    return {};
  }

  void Note(size_t line, const std::string& what) {
    if (notes_) notes_(Place(line) + ": " + what);
  }

  std::string EndStory() {
    std::string error = has_text_ ? PackStory() : std::string();
    if (has_text_) ++numbered_;
    rows_.clear();
    row_lines_.clear();
    rows_seen_ = 0;
    has_text_ = false;
    text_line_ = 0;
    changed_line_ = 0;
    too_tall_ = false;
    fitter_.Clear();
    held_.clear();
    held_bytes_ = 0;
    mapper_.StartStory();
    changes_ = {};
    backticks_ = 0;
    visible_ = 0;
    last_text_row_ = 0;
    tall_line_ = 0;
    unfit_.clear();
    return error;
  }

  std::string PackStory() {
    FitHeld();
    if (!too_tall_) fitter_.Finish(rows_, row_lines_);
    while (!rows_.empty() && rows_.back().empty()) rows_.pop_back();
    if (!adapt_ && unfit_.empty() && last_text_row_ > kPageRows) {
      unfit_ = "row " + std::to_string(kPageRows + 1) + ": the story has " +
               std::to_string(last_text_row_) + " rows; a page holds " + std::to_string(kPageRows);
      unfit_line_ = tall_line_;
      if (options_.strict) return Place(unfit_line_) + ", " + unfit_;
    }
    if (!unfit_.empty()) return LeaveOut(unfit_line_, unfit_);
    if (too_tall_) {
      return LeaveOut(text_line_, "more than " + std::to_string(kMaxStoryRows) +
                                      " rows; a story fills at most " +
                                      std::to_string(kMaxStoryRecords) + " records");
    }
    if (rows_.empty()) {
      return LeaveOut(text_line_, "nothing is left once the controls are dropped");
    }
    // Past one "?" in ten letters, a page is more guessing than reading.
    if (!options_.keep_unreadable && changes_.unknown * 10 > visible_) {
      return LeaveOut(text_line_, std::to_string(changes_.unknown) + " of " +
                                      Count(visible_, "letter") +
                                      (changes_.unknown == 1 ? " has" : " have") +
                                      " no counterpart in the PC character set");
    }

    const std::vector<size_t> ends = PageEnds(rows_);
    // Pages that end early, after a blank row or before a wide one, may need more records
    // than the rows alone do.
    if (ends.size() > kMaxStoryRecords) {
      return LeaveOut(text_line_, "its pages fill " + std::to_string(ends.size()) +
                                      " records; a story fills at most " +
                                      std::to_string(kMaxStoryRecords));
    }
    if (result_.records_written + ends.size() > kMaxRecords) {
      return file_name_ + ": more than " + std::to_string(kMaxRecords) +
             " records; a story file holds no more";
    }
    size_t begin = 0;
    for (size_t end : ends) {
      LayPage(std::span(rows_).subspan(begin, end - begin), end != rows_.size(), record_);
      if (std::string error = records_(record_); !error.empty()) return error;
      begin = end;
    }
    ++result_.packed;
    result_.records_written += ends.size();
    if (changes_.unknown > 0) {
      ++result_.with_unknown;
      result_.unknown += changes_.unknown;
    }

    // The note points at the first row it tells of.
    size_t line = 0;
    auto changed_at = [&line](size_t at) {
      if (at != 0 && (line == 0 || at < line)) line = at;
    };
    changed_at(fitter_.first_wrapped_line());
    changed_at(changed_line_);
    if (ends.size() > 1) changed_at(row_lines_[ends.front()]);
    std::vector<std::string> done;
    if (fitter_.wrapped() > 0) {
      ++result_.wrapped;
      done.push_back("wrapped " + Count(fitter_.wrapped(), "row"));
    }
    if (ends.size() > 1) {
      ++result_.split;
      done.push_back("split over " + std::to_string(ends.size()) + " records");
    }
    if (changes_.cp1252 > 0) {
      done.push_back("read " + Count(changes_.cp1252, "control character") + " as CP1252");
    }
    if (backticks_ > 0)
      done.push_back("read " + Count(backticks_, "backtick") + " as the letter yo");
    if (changes_.transliterated > 0) {
      ++result_.transliterated;
      std::string what = "transliterated " + Count(changes_.transliterated, "character");
      if (changes_.unknown > 0) what += " (" + std::to_string(changes_.unknown) + " as \"?\")";
      done.push_back(what);
    }
    if (changes_.overstrikes > 0 || changes_.controls > 0 || changes_.sequences > 0 ||
        changes_.cp1252 > 0) {
      ++result_.cleaned;
      if (changes_.overstrikes > 0) {
        done.push_back("resolved " + Count(changes_.overstrikes, "overstrike"));
      }
      std::string dropped;
      if (changes_.controls > 0) dropped = Count(changes_.controls, "control character");
      if (changes_.sequences > 0) {
        if (!dropped.empty()) dropped += " and ";
        dropped += Count(changes_.sequences, "control sequence");
      }
      if (!dropped.empty()) done.push_back("dropped " + dropped);
    }
    if (!done.empty()) {
      std::string what;
      for (const std::string& part : done) (what += what.empty() ? "" : "; ") += part;
      Note(line, what);
    }
    return {};
  }

  std::string LeaveOut(size_t line, const std::string& why) {
    ++result_.left_out;
    Note(line, "left out: " + why);
    return {};
  }

  const std::string file_name_;
  const PackOptions& options_;
  const bool adapt_;
  RecordSink records_;
  const NoteSink& notes_;
  PackResult& result_;
  RowMapper mapper_;

  size_t numbered_ = 0;  // stories with text before this one
  // The story being read.
  size_t first_line_ = 0;
  size_t rows_seen_ = 0;
  bool has_text_ = false;
  size_t text_line_ = 0;  // the first line with something that shows
  std::vector<std::string> rows_;
  std::vector<size_t> row_lines_;  // the line each row of rows_ comes from
  size_t changed_line_ = 0;        // the first line with characters changed or dropped
  RowChanges changes_;
  size_t backticks_ = 0;  // read as ё
  size_t visible_ = 0;    // characters that show, of which changes_.unknown became "?"
  RowFitter fitter_;
  // Lines that wait for the story to tell its language, as first spelt.
  struct Held {
    std::string line;
    std::string row;
    size_t columns;
    bool item;
    size_t number;
  };
  std::vector<Held> held_;
  size_t held_bytes_ = 0;
  Cyrillic held_language_ = Cyrillic::kRussian;
  bool too_tall_ = false;
  size_t last_text_row_ = 0;  // the strict check's height
  size_t tall_line_ = 0;      // the line of row 22
  std::string unfit_;
  size_t unfit_line_ = 0;
  // Scratch.
  std::string yo_line_;
  std::string row_;
  std::u32string wide_row_;
  std::string record_;
};

// Appends one record as text; a record that goes on keeps its blank rows, as they belong to
// the story between its pages, and loses the note that it goes on, which belongs to the page.
void AppendRecordText(std::string_view stored, std::string& text) {
  // Has no rows; said at once, as a device of zeros gives nothing else.
  static const std::string kZeroRecord(kRecordBytes, '\0');
  if (stored == kZeroRecord) return;
  StoryRecord page;
  std::copy_n(stored.begin(), kRecordBytes, page.bytes.begin());
  // Where the note covered unused rows it covered zeros, and blanks elsewhere; zeros trim as
  // blanks do and leave a blank row 21 a row.
  if (page.showsGoesOnNote()) {
    std::fill_n(page.bytes.begin() + kGoesOnNoteAt, kGoesOnNote.size(), '\0');
  }
  const std::string_view record(page.bytes.data(), page.bytes.size());
  const bool continued = page.goesOn();
  std::array<std::string_view, kPageRows> rows;
  size_t used = 0;
  for (size_t r = 0; r < kPageRows; ++r) {
    std::string_view row = record.substr(r * kPageColumns, kPageColumns);
    if (continued && r + 1 == kPageRows) row.remove_suffix(kContinuationMark.size());
    const bool padding = continued && row.find_first_not_of('\0') == std::string_view::npos;
    // Byte 0 looks blank on the page, so it trims like a blank.
    while (!row.empty() && (row.back() == ' ' || row.back() == '\0')) row.remove_suffix(1);
    rows[r] = row;
    if (continued ? !padding : !row.empty()) used = r + 1;
  }
  for (size_t r = 0; r < used; ++r) {
    for (char c : rows[r]) {
      AppendUtf8(text, c == '\0' ? U' ' : Cp437ToUnicode(static_cast<uint8_t>(c)));
    }
    // A row of a lone "%" would read back as the end of the story.
    if (rows[r] == "%") text += ' ';
    text += '\n';
  }
}

// Turns records into text as they come, joining the pages of a story that goes on.
class StoryUnpacker {
 public:
  void Record(std::string_view record, std::string& text) {
    if (started_ && !joining_) text += "%\n";
    started_ = true;
    AppendRecordText(record, text);
    joining_ = IsContinued(record);
  }

 private:
  bool started_ = false;
  bool joining_ = false;
};

LineSource::Reader ReaderOf(int fd) {
  return [fd](char* buffer, size_t size) { return static_cast<long>(::read(fd, buffer, size)); };
}

class InputFile {
 public:
  std::string Open(const std::filesystem::path& path) {
    if (path == "-") {
      name_ = kStdinName;
      fd_ = STDIN_FILENO;
      return {};
    }
    name_ = ShownText(path.string());
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    owned_ = fd_ >= 0;
    if (fd_ < 0) return name_ + ": cannot open: " + std::strerror(errno);
    return {};
  }
  ~InputFile() {
    if (owned_) ::close(fd_);
  }
  int fd() const { return fd_; }
  const std::string& name() const { return name_; }
  // What the output must not be; none when it cannot be told.
  const struct stat* file() { return ::fstat(fd_, &status_) == 0 ? &status_ : nullptr; }

 private:
  int fd_ = -1;
  bool owned_ = false;
  std::string name_;
  struct stat status_ {};
};

// The letters of a line turned 13 places; nothing else in UTF-8 uses those bytes.
std::string_view Rot13(std::string_view line, std::string& decoded) {
  decoded.assign(line);
  for (char& c : decoded) {
    if ((c >= 'a' && c <= 'm') || (c >= 'A' && c <= 'M')) {
      c = static_cast<char>(c + 13);
    } else if ((c >= 'n' && c <= 'z') || (c >= 'N' && c <= 'Z')) {
      c = static_cast<char>(c - 13);
    }
  }
  return decoded;
}

// Whether the index file that fortune collections keep beside them (NAME.dat) marks the
// collection as stored in ROT13. An index that is missing, not a file, short or of a version
// not known is no index: the text is read as it is.
bool IndexSaysRotated(const std::filesystem::path& index) {
  // The header: version, count, longest, shortest and flags, each 32 bits big-endian, then
  // the delimiter and three bytes of padding.
  constexpr size_t kHeaderBytes = 24;
  constexpr size_t kFlagsAt = 16;
  constexpr uint32_t kRotated = 0x4;
  // Not blocking keeps a FIFO by that name from holding the packer up.
  const int fd = ::open(index.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat status {};
  std::array<unsigned char, kHeaderBytes> header{};
  size_t have = 0;
  if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode)) {
    while (have < header.size()) {
      const ssize_t got = ::read(fd, header.data() + have, header.size() - have);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) break;
      have += static_cast<size_t>(got);
    }
  }
  ::close(fd);
  if (have < header.size()) return false;
  auto word = [&header](size_t at) {
    return uint32_t{header[at]} << 24 | uint32_t{header[at + 1]} << 16 |
           uint32_t{header[at + 2]} << 8 | uint32_t{header[at + 3]};
  };
  const uint32_t version = word(0);
  return (version == 1 || version == 2) && (word(kFlagsAt) & kRotated) != 0;
}

std::string PackInto(LineSource& source, const std::string& name, OutputFile* output,
                     std::string* records, const PackOptions& options, PackResult& result,
                     const NoteSink& notes) {
  if (!source.error().empty()) return source.error();
  auto sink = [&](std::string_view record) -> std::string {
    if (records) {
      records->append(record);
      return {};
    }
    return output->Write(record);
  };
  StoryPacker packer(name, options, sink, notes, result);
  std::string_view line;
  std::string decoded;
  while (source.Next(line)) {
    if (options.rot13) line = Rot13(line, decoded);
    if (std::string error = packer.Line(line, source.line_number()); !error.empty()) return error;
  }
  if (!source.error().empty()) return source.error();
  return packer.Finish();
}

std::string PackFileTo(const std::filesystem::path& in, const std::filesystem::path& out,
                       std::ostream* stdout_stream, const PackOptions& options, PackResult& result,
                       const NoteSink& notes) {
  InputFile input;
  if (std::string error = input.Open(in); !error.empty()) return error;
  LineSource source(ReaderOf(input.fd()), input.name(), options.from_encoding);
  if (!source.error().empty()) return source.error();
  OutputFile output(out, stdout_stream, OutputFile::Showing::kAtCommit,
                    OutputFile::Contents::kRecords);
  if (std::string error = output.Open(input.file()); !error.empty()) return error;
  // Records hold bytes a terminal would act on.
  if (output.IsTerminal()) {
    return ShownText(out.string()) + ": is a terminal; send the records to a file";
  }
  PackOptions used = options;
  if (const std::filesystem::path index = in.string() + ".dat";
      !used.rot13 && in != "-" && IndexSaysRotated(index)) {
    used.rot13 = true;
    if (notes) {
      notes(input.name() + ": decoding the stories from ROT13, as " + ShownText(index.string()) +
            " marks them rotated");
    }
  }
  std::string error = PackInto(source, input.name(), &output, nullptr, used, result, notes);
  if (error.empty() && result.packed > 0) error = output.Commit();
  if (error.empty() && output.carried_records() > 0 && notes) {
    notes(ShownText(out.string()) + ": kept " + Count(output.carried_records(), "record") +
          " added to it while packing, after the packed ones");
  }
  return error;
}

std::string UnpackFileTo(const std::filesystem::path& in, const std::filesystem::path& out,
                         std::ostream* stdout_stream, size_t* ignored_bytes) {
  InputFile input;
  if (std::string error = input.Open(in); !error.empty()) return error;
  // Text goes out as records come in, so an endless input holds nothing back.
  OutputFile output(out, stdout_stream, OutputFile::Showing::kAsWritten);
  if (std::string error = output.Open(input.file()); !error.empty()) return error;
  StoryUnpacker unpacker;
  std::string chunk(kReadRecords * kRecordBytes, '\0');
  std::string text;
  uint64_t records = 0;
  size_t have = 0;  // bytes of `chunk` read and not yet unpacked
  for (;;) {
    const ssize_t got = ::read(input.fd(), chunk.data() + have, chunk.size() - have);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return input.name() + ": cannot read: " + std::strerror(errno);
    if (got == 0) break;
    have += static_cast<size_t>(got);
    const size_t whole = have - have % kRecordBytes;
    text.clear();
    for (size_t at = 0; at < whole; at += kRecordBytes) {
      if (++records > kMaxRecords) {
        return input.name() + ": more than " + std::to_string(kMaxRecords) +
               " records; a story file holds no more";
      }
      unpacker.Record(std::string_view(chunk).substr(at, kRecordBytes), text);
    }
    if (std::string error = output.Write(text); !error.empty()) return error;
    std::memmove(chunk.data(), chunk.data() + whole, have - whole);
    have -= whole;
  }
  if (records == 0) {
    return input.name() + ": not a story file: " + Count(have, "byte") + ", less than one " +
           std::to_string(kRecordBytes) + "-byte record; nothing written";
  }
  if (ignored_bytes) *ignored_bytes = have;
  return output.Commit();
}

// The options, in the order --help lists them.
enum class PackFlag {
  kStrict,
  kSkipUnfit,
  kKeepUnreadable,
  kFromEncoding,
  kRot13,
  kQuiet,
  kUnpack,
  kHelp,
  kVersion,
};
constexpr size_t kPackFlags = static_cast<size_t>(PackFlag::kVersion) + 1;

constexpr uint32_t Bit(PackFlag flag) { return uint32_t{1} << static_cast<size_t>(flag); }
constexpr uint32_t kWaysToFit =
    Bit(PackFlag::kStrict) | Bit(PackFlag::kSkipUnfit) | Bit(PackFlag::kKeepUnreadable);
constexpr uint32_t kPackingOnly = kWaysToFit | Bit(PackFlag::kFromEncoding) | Bit(PackFlag::kRot13);

struct PackOption {
  PackFlag flag;
  std::string_view short_name;  // empty when it has none
  std::string_view name;
  std::string_view value;  // what its value is called; empty when it takes none
  uint32_t not_with;       // the options it cannot be given with
  std::string_view help;   // rows of the help, each ending in a line break
};

constexpr PackOption kPackOptions[] = {
    {PackFlag::kStrict, "", "--strict", "", kWaysToFit | Bit(PackFlag::kUnpack),
     "refuse the whole text at the first story that does not\n"
     "fit a page as it is, naming file, line, story, row and\n"
     "column\n"},
    {PackFlag::kSkipUnfit, "", "--skip-unfit", "", kWaysToFit | Bit(PackFlag::kUnpack),
     "leave out the stories that do not fit as they are, with\n"
     "a line for each, instead of adapting them\n"},
    // Under --strict and --skip-unfit no character becomes "?", so no story is left out for it.
    {PackFlag::kKeepUnreadable, "", "--keep-unreadable", "", kWaysToFit | Bit(PackFlag::kUnpack),
     "pack also the stories where more than one visible\n"
     "character in ten becomes \"?\", which are left out\n"
     "otherwise\n"},
    {PackFlag::kFromEncoding, "", "--from-encoding", "NAME", Bit(PackFlag::kUnpack),
     "the text's encoding, as iconv names it (ISO-8859-1,\n"
     "CP1252, UTF-16, ...); UTF-8 when not given\n"},
    {PackFlag::kRot13, "", "--rot13", "", Bit(PackFlag::kUnpack),
     "decode stories stored in ROT13 (A-Z and a-z turned 13\n"
     "places); done unasked, and said, when the index\n"
     "STORIES.txt.dat beside the text marks it rotated\n"},
    {PackFlag::kQuiet, "-q", "--quiet", "", 0, "only the summary on standard error\n"},
    {PackFlag::kUnpack, "", "--unpack", "", kPackingOnly,
     "records to UTF-8 text; the pages of a story that goes\n"
     "on over several records come back as one story; a file\n"
     "without a whole record is refused\n"},
    {PackFlag::kHelp, "-h", "--help", "", 0, "this text\n"},
    {PackFlag::kVersion, "", "--version", "", 0, "the version and the licence\n"},
};
static_assert(std::size(kPackOptions) == kPackFlags);

constexpr std::string_view kUsage =
    "usage: fnissare-pack [-q] [--strict | --skip-unfit | --keep-unreadable]\n"
    "                     [--from-encoding NAME] [--rot13] STORIES.txt RECORDS.DAT\n"
    "       fnissare-pack --unpack RECORDS.DAT STORIES.txt\n";
constexpr std::string_view kMoreHelp = "More about the options: fnissare-pack --help\n";
constexpr std::string_view kAbout =
    "Packs stories, one to a block between lines holding a single \"%\", into records\n"
    "of 1680 bytes (pages of 21 rows of 80 characters, code page 437), or unpacks\n"
    "records to text. A file name of \"-\" is standard input or standard output\n"
    "(records never go to a terminal).\n"
    "\n"
    "By default each story is made to fit: a row wider than 80 wraps at its last\n"
    "blank that fits (a longer word is cut), the new rows indented like the first,\n"
    "and a paragraph of prose that transliteration widened is filled again; a story\n"
    "taller than 21 rows goes on over as many records as it needs (at most 64),\n"
    "paged with RETURN; Cyrillic, Greek and Esperanto letters are spelt in Latin\n"
    "letters as an English reader expects (zh, kh, ts, shch, cx, ...), other\n"
    "characters outside code page 437 transliterated (an ellipsis as \"...\", or \"?\"\n"
    "when there is nothing near, as for Chinese); overstrikes (_ BACKSPACE X,\n"
    "X BACKSPACE X, column by column for runs) become X; C1 controls are read as\n"
    "the CP1252 characters they stood for; terminal control sequences and colour\n"
    "codes are dropped whole, a control string without its end up to the end of\n"
    "its line, other controls alone. Tabs stop every 8 columns.\n"
    "\n"
    "Standard error gets a line \"FILE:LINE: story N: what was done\" for every story\n"
    "changed or left out, and a summary. The exit status is 0 when a story was\n"
    "packed, 1 when none was or on an error, and then nothing is written; 2 when\n"
    "the command line is wrong. An existing RECORDS.DAT keeps its mode, and a\n"
    "symlink stays a symlink to the file that gets the records. An output that is\n"
    "the input file is refused; a device or a pipe (/dev/stdout, a FIFO) is written\n"
    "to as it is.\n"
    "\n";
// Where the text of each option starts on its row.
constexpr size_t kHelpColumn = 24;

std::string HelpText() {
  std::string help = std::string(kUsage) + "\n" + std::string(kAbout);
  for (const PackOption& option : kPackOptions) {
    std::string names = "  ";
    if (!option.short_name.empty()) (names += option.short_name) += ", ";
    names += option.name;
    if (!option.value.empty()) (names += " ") += option.value;
    names.resize(std::max(kHelpColumn, names.size() + 2), ' ');
    std::string_view rows = option.help;
    for (bool first = true; !rows.empty(); first = false) {
      const size_t end = rows.find('\n') + 1;
      help += first ? names : std::string(kHelpColumn, ' ');
      help += rows.substr(0, end);
      rows.remove_prefix(end);
    }
  }
  help += std::string("  --").append(kHelpColumn - 4, ' ') +
          "end the options: the names that follow are files even\n" +
          std::string(kHelpColumn, ' ') + "when they begin with -\n";
  return help;
}

// The option `arg` names, with its value when one is joined on with "=".
const PackOption* FindOption(std::string_view arg, std::optional<std::string_view>& value) {
  for (const PackOption& option : kPackOptions) {
    if (arg == option.name || (!option.short_name.empty() && arg == option.short_name)) {
      value.reset();
      return &option;
    }
    if (!option.value.empty() && arg.starts_with(option.name) && arg.size() > option.name.size() &&
        arg[option.name.size()] == '=') {
      value = arg.substr(option.name.size() + 1);
      return &option;
    }
  }
  return nullptr;
}

// A wrong command line: what is wrong, then the usage.
int Refused(std::ostream& err, const std::string& what) {
  if (!what.empty()) err << "fnissare-pack: " << what << "\n";
  err << kUsage << kMoreHelp;
  return 2;
}

// Prints the help or the version; a failed write is the run's failure.
int Print(std::ostream& out, std::ostream& err, std::string_view text) {
  if (out << text << std::flush) return 0;
  err << "fnissare-pack: cannot write: " << std::strerror(errno) << "\n";
  return 1;
}

std::string Summary(const std::string& name, const PackResult& result) {
  if (result.packed == 0) {
    return name + ": no story packed (" + std::to_string(result.left_out) +
           " left out); nothing written";
  }
  return name + ": packed " + Count(result.packed, "story", "stories") + " into " +
         Count(result.records_written, "record") + "; " + std::to_string(result.wrapped) +
         " wrapped, " + std::to_string(result.split) + " split, " +
         std::to_string(result.transliterated) + " transliterated, " +
         std::to_string(result.cleaned) + " cleaned, " + std::to_string(result.left_out) +
         " left out; " + std::to_string(result.with_unknown) + " with \"?\" (" +
         Count(result.unknown, "character") + ")";
}

}  // namespace

SplitResult SplitStories(std::string_view text, std::string_view file_name) {
  SplitResult result;
  if (text.starts_with(kByteOrderMark)) text.remove_prefix(kByteOrderMark.size());
  TextStory story;
  auto finish_story = [&] {
    while (!story.rows.empty() && story.rows.back().empty()) story.rows.pop_back();
    if (!story.rows.empty()) {
      story.number = result.stories.size() + 1;
      result.stories.push_back(std::move(story));
    }
    story = TextStory{};
  };
  size_t line_number = 0;
  std::u32string row;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    ++line_number;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line == "%") {
      finish_story();
      continue;
    }
    if (story.rows.empty()) story.first_line = line_number;
    if (std::optional<size_t> bad = DecodeRow(line, row)) {
      result.error = ShownText(file_name) + ":" + std::to_string(line_number) +
                     ": the text is not UTF-8 (byte " + std::to_string(*bad + 1) + " of the line)";
      return result;
    }
    story.rows.push_back(row);
  }
  finish_story();
  return result;
}

PackResult PackStories(std::string_view text, std::string_view file_name,
                       const PackOptions& options) {
  PackResult result;
  LineSource source(
      [text](char* buffer, size_t size) mutable {
        const size_t n = std::min(size, text.size());
        std::memcpy(buffer, text.data(), n);
        text.remove_prefix(n);
        return static_cast<long>(n);
      },
      ShownText(file_name), options.from_encoding);
  const NoteSink notes = [&](const std::string& note) { result.notes.push_back(note); };
  result.error =
      PackInto(source, ShownText(file_name), nullptr, &result.records, options, result, notes);
  if (!result.error.empty()) result.records.clear();
  return result;
}

std::string UnpackStories(std::string_view records) {
  std::string text;
  StoryUnpacker unpacker;
  for (size_t start = 0; start + kRecordBytes <= records.size(); start += kRecordBytes) {
    unpacker.Record(records.substr(start, kRecordBytes), text);
  }
  return text;
}

std::string PackFile(const std::filesystem::path& in, const std::filesystem::path& out,
                     const PackOptions& options, PackResult* summary, const NoteSink& notes) {
  PackResult result;
  std::string error = PackFileTo(in, out, nullptr, options, result, notes);
  if (summary) *summary = std::move(result);
  return error;
}

std::string UnpackFile(const std::filesystem::path& in, const std::filesystem::path& out,
                       size_t* ignored_bytes) {
  return UnpackFileTo(in, out, nullptr, ignored_bytes);
}

int RunPackCommand(std::span<const std::string_view> args, std::ostream& out, std::ostream& err) {
  if (args.empty()) return Refused(err, {});
  std::array<bool, kPackFlags> given{};
  bool options_done = false;
  PackOptions options;
  std::vector<std::string_view> files;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    if (options_done || arg.size() < 2 || arg.front() != '-') {
      files.push_back(arg);
      continue;
    }
    if (arg == "--") {
      options_done = true;
      continue;
    }
    std::optional<std::string_view> value;
    const PackOption* option = FindOption(arg, value);
    if (!option) return Refused(err, "unknown option " + ShownText(arg));
    if (!option->value.empty()) {
      if (!value && i + 1 < args.size()) value = args[++i];
      if (!value || value->empty()) {
        return Refused(err, std::string(option->name) + " needs a " + std::string(option->value));
      }
      options.from_encoding = *value;
    }
    given[static_cast<size_t>(option->flag)] = true;
  }
  for (const PackOption& one : kPackOptions) {
    for (const PackOption& other : kPackOptions) {
      const bool clash =
          (one.not_with & Bit(other.flag)) != 0 || (other.not_with & Bit(one.flag)) != 0;
      if (&other > &one && clash && given[static_cast<size_t>(one.flag)] &&
          given[static_cast<size_t>(other.flag)]) {
        return Refused(
            err, std::string(one.name) + " and " + std::string(other.name) + " do not go together");
      }
    }
  }
  const auto has = [&given](PackFlag flag) { return given[static_cast<size_t>(flag)]; };
  if (has(PackFlag::kHelp)) return Print(out, err, HelpText());
  if (has(PackFlag::kVersion))
    return Print(out, err, PlainText(VersionText("fnissare-pack"), Utf8GlyphTable()));
  if (files.size() != 2) {
    return Refused(err, "takes two file names, what to read and what to write; " +
                            (files.empty() ? std::string("none") : std::to_string(files.size())) +
                            " given");
  }
  const bool unpack = has(PackFlag::kUnpack);
  const bool quiet = has(PackFlag::kQuiet);
  options.strict = has(PackFlag::kStrict);
  options.skip_unfit = has(PackFlag::kSkipUnfit);
  options.keep_unreadable = has(PackFlag::kKeepUnreadable);
  options.rot13 = has(PackFlag::kRot13);
  const std::filesystem::path in(files[0]);
  const std::filesystem::path to(files[1]);

  if (unpack) {
    size_t ignored = 0;
    if (std::string error = UnpackFileTo(in, to, &out, &ignored); !error.empty()) {
      err << "fnissare-pack: " << error << "\n";
      return 1;
    }
    if (ignored > 0) {
      err << "fnissare-pack: " << (files[0] == "-" ? kStdinName : ShownText(files[0]))
          << ": ignored the last " << ignored << " bytes, less than a whole record\n";
    }
    return 0;
  }

  // Records hold bytes a terminal would act on; unpacked text holds none.
  if (files[1] == "-" && &out == &std::cout && ::isatty(STDOUT_FILENO)) {
    err << "fnissare-pack: standard output is a terminal; send the records to a file\n";
    return 1;
  }
  PackResult result;
  const NoteSink notes = [&](const std::string& note) {
    if (!quiet) err << note << "\n";
  };
  if (std::string error = PackFileTo(in, to, &out, options, result, notes); !error.empty()) {
    err << "fnissare-pack: " << error << "\n";
    return 1;
  }
  const std::string name = files[0] == "-" ? std::string(kStdinName) : ShownText(files[0]);
  err << "fnissare-pack: " << Summary(name, result) << "\n";
  return result.packed > 0 ? 0 : 1;
}

}  // namespace fnissare
