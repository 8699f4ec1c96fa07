/*
 * Turns story text into fixed-size records and back, for files, streams and strings. Both ways of
 * packing meet in PackInto, which pulls lines from a LineSource, undoes ROT13 if asked and feeds a
 * StoryPacker whose sink appends to a string or writes to an OutputFile. Unpacking cuts its input
 * at record boundaries and hands the records in order to one StoryUnpacker. The file routes open
 * the input before the output, so that the two can be compared, and commit last. Errors travel as
 * strings, empty on success.
 */
#include "pack/story_pack.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "pack/latin_letters.h"
#include "pack/line_source.h"
#include "pack/output_file.h"
#include "pack/pack_report.h"
#include "pack/story_packer.h"
#include "pack/story_unpacker.h"
#include "storage/story_record.h"
#include "text/shown_text.h"

namespace fnissare {
namespace {

constexpr auto kRecordBytes = static_cast<size_t>(kRecordLength);
// Records unpacked from one read.
constexpr size_t kReadRecords = 32;

// The reader borrows the descriptor, which must stay open as long as the reader is used. A failed
// read comes back as -1 and the end of input as 0.
LineSource::Reader ReaderOf(int fd) {
  return [fd](char* buffer, size_t size) { return static_cast<long>(::read(fd, buffer, size)); };
}

class InputFile {
 public:
  // The name is set before the open, so that the error message and every later note can use it.
  std::string Open(const std::filesystem::path& path) {
    if (path == "-") {
      name_ = kStdinName;
      fd_ = STDIN_FILENO;
      return {};
    }
    name_ = ShownText(path.string());
    // O_NOCTTY keeps a terminal device named as input from becoming the controlling terminal.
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
  // Stays false for standard input, which the destructor must leave open.
  bool owned_ = false;
  std::string name_;
  // Backs the pointer that file() hands out, which is good only while this object lives.
  struct stat status_ {};
};

// The letters of a line turned 13 places; nothing else in UTF-8 uses those bytes.
std::string_view Rot13(std::string_view line, std::string& decoded) {
  // Works on a copy because the view belongs to the source. The result points into `decoded` and
  // lasts until that string changes.
  decoded.assign(line);
  for (char& c : decoded) {
    // The first half of the alphabet moves up and the second half down, so 'a' (97) becomes 'n'
    // (110) and 'z' (122) becomes 'm' (109). The same step therefore encodes and decodes.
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
  // Four 32-bit words come before the flags: 4 * 4 = 16.
  constexpr size_t kFlagsAt = 16;
  constexpr uint32_t kRotated = 0x4;
  // Not blocking keeps a FIFO by that name from holding the packer up.
  const int fd = ::open(index.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat status {};
  std::array<unsigned char, kHeaderBytes> header{};
  size_t have = 0;
  // The open descriptor is examined rather than the path, so the file checked is the one read.
  // Anything but a regular file leaves `have` at 0 and fails the length test below.
  if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode)) {
    // One read may return less than asked, so it goes on until the header is full, the input ends
    // or an error other than an interruption comes.
    while (have < header.size()) {
      const ssize_t got = ::read(fd, header.data() + have, header.size() - have);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) break;
      have += static_cast<size_t>(got);
    }
  }
  ::close(fd);
  if (have < header.size()) return false;
  // Each byte is widened to 32 unsigned bits before the shift, since a high byte moved 24 places
  // could overflow a signed int. Bytes 00 00 00 02 give 2.
  auto word = [&header](size_t at) {
    return uint32_t{header[at]} << 24 | uint32_t{header[at + 1]} << 16 |
           uint32_t{header[at + 2]} << 8 | uint32_t{header[at + 3]};
  };
  const uint32_t version = word(0);
  return (version == 1 || version == 2) && (word(kFlagsAt) & kRotated) != 0;
}

// Exactly one destination is used: `records` when it is not null, else `output`, which must then
// be given. The first error ends the packing.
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
  // A text that needs ICU is not packed without it, as a packer that linked it would not start.
  const auto without_icu = [&] {
    return name + ": cannot spell its letters, ICU is missing: " + IcuFailure();
  };
  std::string_view line;
  std::string decoded;
  while (source.Next(line)) {
    if (options.rot13) line = Rot13(line, decoded);
    if (std::string error = packer.Line(line, source.line_number()); !error.empty()) return error;
    // Asked after each line because spelling that line may be what first needed ICU.
    if (!IcuFailure().empty()) return without_icu();
  }
  // Next also stops on a read or decoding failure. Testing for it before Finish keeps a story cut
  // short from being packed as if it were whole.
  if (!source.error().empty()) return source.error();
  std::string error = packer.Finish();
  // Finish may spell waiting lines again, so ICU is asked about once more; an error of its own
  // goes first.
  if (error.empty() && !IcuFailure().empty()) return without_icu();
  return error;
}

}  // namespace

std::string PackFileTo(const std::filesystem::path& in, const std::filesystem::path& out,
                       std::ostream* stdout_stream, const PackOptions& options, PackResult& result,
                       const NoteSink& notes) {
  InputFile input;
  if (std::string error = input.Open(in); !error.empty()) return error;
  LineSource source(ReaderOf(input.fd()), input.name(), options.from_encoding);
  // Tested before the output is opened, so a source that cannot start leaves the output alone.
  if (!source.error().empty()) return source.error();
  OutputFile output(out, stdout_stream, OutputFile::Showing::kAtCommit,
                    OutputFile::Contents::kRecords);
  if (std::string error = output.Open(input.file()); !error.empty()) return error;
  // Records hold bytes a terminal would act on.
  if (output.IsTerminal()) {
    return ShownText(out.string()) + ": is a terminal; send the records to a file";
  }
  PackOptions used = options;
  // The suffix is added to the whole name: "jokes.txt" looks for "jokes.txt.dat". Standard input
  // has no file beside it, and a rotation already asked for needs no index.
  if (const std::filesystem::path index = in.string() + ".dat";
      !used.rot13 && in != "-" && IndexSaysRotated(index)) {
    used.rot13 = true;
    if (notes) {
      notes(input.name() + ": decoding the stories from ROT13, as " + ShownText(index.string()) +
            " marks them rotated");
    }
  }
  std::string error = PackInto(source, input.name(), &output, nullptr, used, result, notes);
  // With no story packed the output is not committed and the error stays empty; the caller learns
  // of it from `result.packed`.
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
    // Less than one record is ever carried over, so there is always room to read into and a result
    // of 0 means the end of input.
    const ssize_t got = ::read(input.fd(), chunk.data() + have, chunk.size() - have);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return input.name() + ": cannot read: " + std::strerror(errno);
    if (got == 0) break;
    have += static_cast<size_t>(got);
    // Only whole records are unpacked now. If a record were 100 bytes, 250 bytes held would give
    // 200 to unpack and 50 to carry over.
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
    // When no whole record has come in, `whole` is 0 and the bytes move onto themselves, which
    // memmove allows and memcpy does not.
    std::memmove(chunk.data(), chunk.data() + whole, have - whole);
    have -= whole;
  }
  // Without a whole record `have` is the length of the entire input, 0 for an empty one.
  if (records == 0) {
    return input.name() + ": not a story file: " + Count(have, "byte") + ", less than one " +
           std::to_string(kRecordBytes) + "-byte record; nothing written";
  }
  if (ignored_bytes) *ignored_bytes = have;
  return output.Commit();
}

PackResult PackStories(std::string_view text, std::string_view file_name,
                       const PackOptions& options) {
  PackResult result;
  LineSource source(
      [text](char* buffer, size_t size) mutable {
        // Each call takes the next piece off the captured view; once it is empty the 0 returned
        // tells the source that the text has ended.
        const size_t n = std::min(size, text.size());
        std::memcpy(buffer, text.data(), n);
        text.remove_prefix(n);
        return static_cast<long>(n);
      },
      ShownText(file_name), options.from_encoding);
  const NoteSink notes = [&](const std::string& note) { result.notes.push_back(note); };
  result.error =
      PackInto(source, ShownText(file_name), nullptr, &result.records, options, result, notes);
  // Stories before the failing one have already added their records. They are dropped, while the
  // counts and notes stay.
  if (!result.error.empty()) result.records.clear();
  return result;
}

std::string UnpackStories(std::string_view records) {
  std::string text;
  StoryUnpacker unpacker;
  // The bound leaves a trailing partial record unread. One unpacker serves all the records, as a
  // story may go on from one to the next.
  for (size_t start = 0; start + kRecordBytes <= records.size(); start += kRecordBytes) {
    unpacker.Record(records.substr(start, kRecordBytes), text);
  }
  return text;
}

std::string PackFile(const std::filesystem::path& in, const std::filesystem::path& out,
                     const PackOptions& options, PackResult* summary, const NoteSink& notes) {
  PackResult result;
  std::string error = PackFileTo(in, out, nullptr, options, result, notes);
  // Filled on failure too, with the counts reached by then.
  if (summary) *summary = std::move(result);
  return error;
}

std::string UnpackFile(const std::filesystem::path& in, const std::filesystem::path& out,
                       size_t* ignored_bytes) {
  return UnpackFileTo(in, out, nullptr, ignored_bytes);
}

}  // namespace fnissare
