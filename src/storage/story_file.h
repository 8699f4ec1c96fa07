// The one open story or information file: whole 1680-byte records moved straight between the
// file and the caller's StoryRecord. Every failure ends the program through ReportFailure, with
// the caller's place.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "runtime/program_end.h"
#include "storage/story_record.h"

namespace fnissare {

enum class FileOperation { kOpen, kRead, kWrite, kSync, kLock, kCount, kClose };

// The failure number for a host error of an operation. 0 means the error is no failure: a
// file that cannot be synced has nothing to make durable, and where locks are not supported an
// append goes on without one.
int FailureForError(int error, FileOperation operation);

// The host's name for a code page 437 file name (its UTF-8 form), the same for reading and
// writing. None for a name that is not a bare file name.
std::optional<std::string> HostFileName(std::string_view cp437_name);

enum class FileAccess { kReadWrite, kWriteOnly, kReadOnly };

// Record numbers count from 1; (n - 1) * 1680 must stay below 2^32.
inline constexpr int64_t kLastRecordNumber = (int64_t{1} << 32) / kRecordLength + 1;

class StoryFile {
 public:
  StoryFile() = default;
  StoryFile(const StoryFile&) = delete;
  StoryFile& operator=(const StoryFile&) = delete;
  ~StoryFile() { release(); }

  // Opens the bare name in the current directory, creating it empty when missing. An open file
  // is closed first.
  void open(std::string_view cp437_name, SourceSite where = SourceSite::current());
  // Whole records now in the file; a partial record at the end does not count.
  int64_t recordCount(SourceSite where = SourceSite::current());
  // Past the end of the file the record reads as 0x00 bytes.
  void readRecord(int64_t n, StoryRecord& record, SourceSite where = SourceSite::current());
  // Records `first`, `first` + 1, ... into `records` in one read where the system allows, each
  // as readRecord gives it. Returns how many it gave: all, but for those past the last record
  // number, or those from the first that a failure left unread when the one before is whole.
  size_t readRecords(int64_t first, std::span<StoryRecord> records,
                     SourceSite where = SourceSite::current());
  // Durable when it returns. A failed write leaves the file as long as it was and closes it.
  void writeRecord(int64_t n, const StoryRecord& record, SourceSite where = SourceSite::current());
  // Writes the record after the whole records the file holds at this moment, under a write
  // lock, so two copies appending at once both keep their stories, in the file the name names
  // at that moment. Returns its number.
  int64_t appendRecord(const StoryRecord& record, SourceSite where = SourceSite::current());
  // Does nothing when no file is open.
  void close(SourceSite where = SourceSite::current());

  bool isOpen() const { return fd_ >= 0; }
  FileAccess access() const { return access_; }

 private:
  void openHostName(std::string host_name, SourceSite where);
  // Whether the name opened still leads to the open file, not to one put in its place.
  bool nameStillNamesOpenFile() const;
  int64_t positionOf(int64_t n, SourceSite where) const;
  void requireOpen(SourceSite where) const;
  void requireWritable(SourceSite where);
  // `length_before` is the file's length before the write, which a failed write restores.
  void writeAt(int64_t position, const StoryRecord& record, int64_t length_before,
               SourceSite where);
  [[noreturn]] void failTornWrite(int error, FileOperation operation, int64_t length_before,
                                  SourceSite where);
  [[noreturn]] void failWrite(int error, FileOperation operation, SourceSite where);
  void release() noexcept;

  int fd_ = -1;
  std::string host_name_;
  FileAccess access_ = FileAccess::kReadWrite;
  // The error that refused the read-write open, when the file is open for less.
  int refusal_error_ = 0;
};

}  // namespace fnissare
