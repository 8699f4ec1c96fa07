/*
 * Turns UTF-8 text into fixed records of 1680 code page 437 bytes and back. Packing reads the
 * whole input, cuts it into stories at "%" lines, checks and encodes each story into one reused
 * record buffer, and joins the records in memory. The output is written only after all of that has
 * succeeded, so a story that is refused leaves an existing output file as it was. Errors travel as
 * message strings, where empty means success, and the command function at the end turns them into
 * exit status 0 or 1.
 */
#include "story_pack.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <ostream>

#include "console/cp437.h"
#include "storage/story_record.h"

namespace fnissare {
namespace {

constexpr auto kRecordBytes = static_cast<size_t>(kRecordLength);
static_assert(kPageRows * kPageColumns == kRecordBytes);
static_assert(kLineLength % kPageColumns == 0);  // no row straddles two lines

constexpr size_t kTabStop = 8;
constexpr char32_t kByteOrderMark = 0xFEFF;

// Record n starts at byte (n - 1) * 1680, which the program keeps in 32 bits.
constexpr uint64_t kMaxRecords = (uint64_t{1} << 32) / kRecordBytes + 1;
// The limit comes to 2556529 records: the last starts at byte 4294967040, just under 2^32, and one
// more would start past it.
static_assert((kMaxRecords - 1) * kRecordBytes < (uint64_t{1} << 32));
static_assert(kMaxRecords * kRecordBytes >= (uint64_t{1} << 32));

// Printed on a page these bytes act (bell, line advances, cursor moves) instead of showing a
// glyph, so a story holding one would not appear as written.
constexpr std::array<uint8_t, 10> kActingBytes = {7, 9, 10, 11, 12, 13, 28, 29, 30, 31};

bool ActsOnPage(uint8_t byte) {
  for (uint8_t acting : kActingBytes) {
    if (byte == acting) return true;
  }
  return false;
}

// "FILE:LINE: story N, row R", the start of every message about a story.
std::string Place(std::string_view file_name, size_t line, size_t story, size_t row) {
  return std::string(file_name) + ":" + std::to_string(line) + ": story " + std::to_string(story) +
         ", row " + std::to_string(row);
}

// "U+2013 (–)": the code and, when it is printable, the character itself.
std::string NameCharacter(char32_t code_point) {
  std::array<char, 16> hex{};
  std::snprintf(hex.data(), hex.size(), "U+%04X", static_cast<unsigned>(code_point));
  std::string name = hex.data();
  // Control characters, the range 0x80-0x9F included, are named by code alone, so that a message
  // does not send them to the user's terminal.
  if (code_point >= 0x20 && code_point != 0x7F && !(code_point >= 0x80 && code_point < 0xA0)) {
    name += " (";
    AppendUtf8(name, code_point);
    name += ")";
  }
  return name;
}

// Decodes one line into page columns. Returns the offset of the first byte that is not UTF-8.
std::optional<size_t> DecodeRow(std::string_view line, std::u32string& row) {
  row.clear();
  size_t pos = 0;
  while (pos < line.size()) {
    size_t length = 0;
    std::optional<char32_t> code_point = DecodeUtf8(line.substr(pos), length);
    if (!code_point) return pos;
    if (*code_point == U'\t') {
      // A tab fills up to the next multiple of 8: after 3 columns it adds 5 blanks, after 8 it
      // adds 8. Each code point counts as one column.
      row.append(kTabStop - row.size() % kTabStop, U' ');
    } else {
      row += *code_point;
    }
    pos += length;
  }
  while (!row.empty() && row.back() == U' ') row.pop_back();
  return std::nullopt;
}

// Fills `bytes` with the story's record; returns why the story does not fit, empty when it does.
std::string CheckStory(const TextStory& story, std::string_view file_name, std::string& bytes) {
  // Starting from blanks pads short rows and unused rows. After a refusal the buffer may be half
  // filled, so it is to be used only when the returned message is empty.
  bytes.assign(kRecordBytes, ' ');
  for (size_t r = 0; r < story.rows.size(); ++r) {
    // The file line follows from the row index because a story's rows are consecutive lines, blank
    // ones included. As a lambda, the text is built only when something is wrong.
    auto place = [&] { return Place(file_name, story.first_line + r, story.number, r + 1); };
    // Reached at the 22nd row, so the message points at the first row too many. Faults in the 21
    // rows before it are reported first.
    if (r == kPageRows) {
      return place() + ": the story has " + std::to_string(story.rows.size()) +
             " rows; a page holds " + std::to_string(kPageRows);
    }
    const std::u32string& row = story.rows[r];
    if (row.size() > kPageColumns) {
      return place() + ": the row is " + std::to_string(row.size()) +
             " characters long; a page row holds " + std::to_string(kPageColumns);
    }
    for (size_t c = 0; c < row.size(); ++c) {
      auto at = [&] {
        return place() + ", column " + std::to_string(c + 1) + ": " + NameCharacter(row[c]);
      };
      // Tabs were already expanded by DecodeRow and do not arrive here. This test comes before the
      // code page lookup so that the message names the real cause.
      if (row[c] < 0x20 || row[c] == 0x7F) return at() + " is a control character";
      std::optional<uint8_t> byte = UnicodeToCp437(row[c]);
      if (!byte) return at() + " has no code page 437 byte";
      // A character can have a byte and still not show: the bullet U+2022 is byte 7, which rings
      // the bell.
      if (ActsOnPage(*byte)) {
        return at() + " is code page 437 byte " + std::to_string(*byte) +
               ", which the page acts on instead of showing";
      }
      // Row 2, column 5 has r = 1 and c = 4 and lands at byte 84 of the record.
      bytes[r * kPageColumns + c] = static_cast<char>(*byte);
    }
  }
  return {};
}

std::string ErrnoText() { return std::strerror(errno); }

std::string ReadWholeFile(const std::filesystem::path& path, std::string& contents) {
  contents.clear();
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return path.string() + ": cannot open: " + ErrnoText();
  std::array<char, 65536> buffer;
  for (;;) {
    const ssize_t got = ::read(fd, buffer.data(), buffer.size());
    if (got == 0) break;
    if (got < 0) {
      if (errno == EINTR) continue;
      // The message is made before the descriptor is closed, since closing may change errno.
      const std::string error = path.string() + ": cannot read: " + ErrnoText();
      ::close(fd);
      return error;
    }
    contents.append(buffer.data(), static_cast<size_t>(got));
  }
  ::close(fd);
  return {};
}

// A single write may take only part of the data, so the rest is offered again until none is left.
// On failure errno is still that of the write, for the caller's message.
bool WriteAll(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t done = ::write(fd, data.data(), data.size());
    if (done < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data.remove_prefix(static_cast<size_t>(done));
  }
  return true;
}

// A temporary file in the target's own folder, so the rename cannot cross file systems.
std::string WriteFileWhole(const std::filesystem::path& path, std::string_view data) {
  std::filesystem::path dir = path.parent_path();
  if (dir.empty()) dir = ".";
  std::string stem(1, '.');
  (stem += path.filename().string()) += '.';
  stem += std::to_string(::getpid());
  std::filesystem::path temp;
  int fd = -1;
  for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
    temp = dir / (stem + "." + std::to_string(attempt) + ".tmp");
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    // Only a name already taken is worth another attempt with the next number; errors such as a
    // missing folder would repeat. O_EXCL keeps a file left by another run from being overwritten.
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) return path.string() + ": cannot write: " + ErrnoText();
  // The data is forced to disk before the rename, so that after a crash the final name does not
  // lead to a file whose contents never arrived.
  if (!WriteAll(fd, data) || ::fsync(fd) != 0) {
    const std::string error = path.string() + ": cannot write: " + ErrnoText();
    ::close(fd);
    ::unlink(temp.c_str());
    return error;
  }
  // Some file systems report a failed write only at close, so that is checked too, and the rename
  // is not tried after it. Until the rename the old file stays in place.
  if (::close(fd) != 0 || ::rename(temp.c_str(), path.c_str()) != 0) {
    const std::string error = path.string() + ": cannot write: " + ErrnoText();
    ::unlink(temp.c_str());
    return error;
  }
  return {};
}

constexpr std::string_view kUsage =
    "usage: fnissare-pack [--skip-unfit] STORIES.txt RECORDS.DAT\n"
    "       fnissare-pack --unpack RECORDS.DAT STORIES.txt\n"
    "Packs UTF-8 stories separated by lines holding a single \"%\" into records of 1680\n"
    "bytes (21 rows of 80 characters, code page 437), or unpacks records back to text.\n"
    "  --skip-unfit  leave out the stories that do not fit a page, and say how many\n"
    "  --unpack      records to text; a STORIES.txt of \"-\" is standard output\n";

}  // namespace

SplitResult SplitStories(std::string_view text, std::string_view file_name) {
  SplitResult result;
  size_t bom_length = 0;
  // Left in, the mark would become a character of the first row, or keep a first line of "%" from
  // being seen as a separator.
  if (DecodeUtf8(text, bom_length) == kByteOrderMark) text.remove_prefix(bom_length);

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
    // A last line without a newline is taken whole, and a newline at the very end adds no empty
    // row.
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    ++line_number;
    // Removed before the comparison with "%", so that files with CRLF line ends split in the same
    // places.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);

    if (line == "%") {
      finish_story();
      continue;
    }
    // Blank lines ahead of the text are rows too, so this is the line of row 1 even when that row
    // is empty. CheckStory counts on it.
    if (story.rows.empty()) story.first_line = line_number;
    if (std::optional<size_t> bad = DecodeRow(line, row)) {
      result.error =
          Place(file_name, line_number, result.stories.size() + 1, story.rows.size() + 1) +
          ": the text is not UTF-8 (byte " + std::to_string(*bad + 1) + " of the line)";
      return result;
    }
    story.rows.push_back(row);
  }
  finish_story();
  return result;
}

// Without skip_unfit the first story that does not fit ends the run with no records. With it,
// later stories move up: if story 2 is left out, story 3 becomes record 2. Text that is not UTF-8
// ends the run either way.
PackResult PackStories(std::string_view text, std::string_view file_name,
                       const PackOptions& options) {
  PackResult result;
  SplitResult split = SplitStories(text, file_name);
  if (!split.error.empty()) {
    result.error = std::move(split.error);
    return result;
  }
  std::string bytes;
  for (const TextStory& story : split.stories) {
    std::string unfit = CheckStory(story, file_name, bytes);
    if (!unfit.empty()) {
      if (!options.skip_unfit) {
        result.error = std::move(unfit);
        result.records.clear();
        return result;
      }
      ++result.skipped;
      continue;
    }
    // Tested after the fit check and before appending, so skipped stories do not use up the limit
    // and exactly kMaxRecords records are accepted.
    if (result.packed == kMaxRecords) {
      result.error = std::string(file_name) + ": more than " + std::to_string(kMaxRecords) +
                     " stories; a story file holds no more";
      result.records.clear();
      return result;
    }
    result.records += bytes;
    ++result.packed;
  }
  return result;
}

// Bytes after the last whole record are left out, and callers report them. The separator goes
// between records, not after the last, so one record gives text without a "%".
std::string UnpackStories(std::string_view records) {
  std::string text;
  for (size_t start = 0; start + kRecordBytes <= records.size(); start += kRecordBytes) {
    if (start > 0) text += "%\n";
    std::array<std::string_view, kPageRows> rows;
    size_t used = 0;
    for (size_t r = 0; r < kPageRows; ++r) {
      std::string_view row = records.substr(start + r * kPageColumns, kPageColumns);
      // Byte 0 looks blank on the page, so it trims like a blank.
      while (!row.empty() && (row.back() == ' ' || row.back() == '\0')) row.remove_suffix(1);
      rows[r] = row;
      // Ends as one past the last row with text, so blank rows inside a story are kept and those
      // below it are not written.
      if (!row.empty()) used = r + 1;
    }
    for (size_t r = 0; r < used; ++r) {
      for (char c : rows[r]) {
        // A zero byte inside a row becomes a blank, as it looks on the page. The cast keeps bytes
        // from 0x80 up from turning negative where char is signed.
        AppendUtf8(text, c == '\0' ? U' ' : Cp437ToUnicode(static_cast<uint8_t>(c)));
      }
      text += '\n';
    }
  }
  return text;
}

// The summary is filled in when packing or writing fails too, but is left untouched when the input
// cannot be read. Its records are emptied first, so the caller gets only the counts and the error.
std::string PackFile(const std::filesystem::path& in, const std::filesystem::path& out,
                     const PackOptions& options, PackResult* summary) {
  std::string text;
  if (std::string error = ReadWholeFile(in, text); !error.empty()) return error;
  PackResult result = PackStories(text, in.string(), options);
  std::string error = result.error;
  if (error.empty()) error = WriteFileWhole(out, result.records);
  if (summary) {
    result.records.clear();
    *summary = std::move(result);
  }
  return error;
}

std::string UnpackFile(const std::filesystem::path& in, const std::filesystem::path& out,
                       size_t* ignored_bytes) {
  std::string records;
  if (std::string error = ReadWholeFile(in, records); !error.empty()) return error;
  // Set before writing, so the count is known even if the output then fails.
  if (ignored_bytes) *ignored_bytes = records.size() % kRecordBytes;
  return WriteFileWhole(out, UnpackStories(records));
}

int RunPackCommand(std::span<const std::string_view> args, std::ostream& out, std::ostream& err) {
  bool unpack = false;
  bool skip_unfit = false;
  bool options_done = false;
  std::vector<std::string_view> files;
  for (std::string_view arg : args) {
    // A lone "-" is a file name, not an option, and after "--" so is everything else, which allows
    // names that begin with a dash.
    if (!options_done && arg.size() > 1 && arg.front() == '-') {
      if (arg == "--") {
        options_done = true;
      } else if (arg == "--unpack") {
        unpack = true;
      } else if (arg == "--skip-unfit") {
        skip_unfit = true;
      } else if (arg == "--help" || arg == "-h") {
        out << kUsage;
        return 0;
      } else {
        err << "fnissare-pack: unknown option " << arg << "\n" << kUsage;
        return 1;
      }
    } else {
      files.push_back(arg);
    }
  }
  if (files.size() != 2 || (unpack && skip_unfit)) {
    err << kUsage;
    return 1;
  }
  const std::filesystem::path in(files[0]);
  const std::filesystem::path to(files[1]);

  if (unpack) {
    size_t ignored = 0;
    std::string error;
    if (files[1] == "-") {
      std::string records;
      error = ReadWholeFile(in, records);
      if (error.empty()) {
        ignored = records.size() % kRecordBytes;
        out << UnpackStories(records);
        // Output may sit in the stream's buffer, so a full disk or closed pipe may show only after
        // the flush; testing the stream earlier could miss it.
        out.flush();
        if (!out) error = "standard output: cannot write";
      }
    } else {
      error = UnpackFile(in, to, &ignored);
    }
    if (!error.empty()) {
      err << "fnissare-pack: " << error << "\n";
      return 1;
    }
    // Leftover bytes bring a warning only: the whole records were unpacked, and the status stays
    // 0.
    if (ignored > 0) {
      err << "fnissare-pack: " << in.string() << ": ignored the last " << ignored
          << " bytes, less than a whole record\n";
    }
    return 0;
  }

  PackResult summary;
  if (std::string error = PackFile(in, to, {.skip_unfit = skip_unfit}, &summary); !error.empty()) {
    err << "fnissare-pack: " << error << "\n";
    return 1;
  }
  // Leaving stories out was asked for, so the count goes to the error stream and the status is
  // still 0.
  if (summary.skipped > 0) {
    err << "fnissare-pack: " << in.string() << ": skipped " << summary.skipped
        << (summary.skipped == 1 ? " story that does" : " stories that do") << " not fit a page\n";
  }
  return 0;
}

}  // namespace fnissare
