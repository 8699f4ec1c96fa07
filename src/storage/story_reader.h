// A story or information file opened only to read: never created, never written, and never
// read further than the records asked for, whatever the file's size.
#pragma once

#include <fcntl.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "storage/story_record.h"

namespace fnissare {

class StoryReader {
 public:
  enum class Opened { kOpen, kMissing, kNotAFile, kFailed };

  StoryReader() = default;
  StoryReader(const StoryReader&) = delete;
  StoryReader& operator=(const StoryReader&) = delete;
  ~StoryReader();

  // Opens the bare name in `folder` (an open folder, or AT_FDCWD for the current one). kFailed
  // leaves the host's reason in error().
  Opened open(std::string_view cp437_name, int folder = AT_FDCWD);
  // Whole records in the file when it was opened.
  int64_t recordCount() const { return record_count_; }
  // Record n (from 1) of those counted; false, with error() set, when it cannot be read whole.
  bool readRecord(int64_t n, StoryRecord& record) { return readRecords(n, {&record, 1}); }
  // Records `first`, `first` + 1, ... into all of `records`, in one read where the system
  // allows; false, with error() set, when they are not all among those counted or cannot be
  // read whole.
  bool readRecords(int64_t first, std::span<StoryRecord> records);
  // The file is to be read from its front to its back (a hint to the system).
  void readInOrder() const;
  // The first record from n on that holds a byte the file stores, where those before it lie in
  // a hole of the file and read as byte 0 only; recordCount() + 1 when none does. Where the
  // system cannot tell, n.
  int64_t firstStoredRecord(int64_t n) const;
  // The runs of records that hold a byte the file stores, in order, each from `first` to `last`;
  // the records between them lie in holes. None when there are more than `most` runs or the
  // system cannot tell.
  struct Stored {
    int64_t first;
    int64_t last;
  };
  std::optional<std::vector<Stored>> storedRecords(size_t most) const;
  void close();
  int error() const { return error_; }

 private:
  int fd_ = -1;
  int64_t record_count_ = 0;
  int error_ = 0;
};

// The records of an open file from one of them on, in order, read in runs: the first run of
// `first_run` records and each next one twice as long, up to `longest_run`, so that a story of
// one page is read with little after it and one of many pages in few reads.
class RecordRun {
 public:
  // Runs this short keep a story of any length in about as little memory as one of a page.
  static constexpr size_t kLongestRun = 16;
  // The run for reading every file through when drawing a story; runs of 16 make that half as
  // slow again.
  static constexpr size_t kScanRun = 64;

  RecordRun(StoryReader& reader, int64_t first, size_t first_run = kLongestRun,
            size_t longest_run = kLongestRun)
      : reader_(reader), next_(first), run_(first_run), longest_run_(longest_run) {}

  // The next record, or none after the last one counted or when a read fails (failed()).
  const StoryRecord* Next();
  // The number, from 1, of the record Next() gave last.
  int64_t number() const { return next_ - 1; }
  // Record n again where the run read last still holds it, else none.
  const StoryRecord* HeldRecord(int64_t n) const;
  bool failed() const { return failed_; }
  // Passes over the records after the one Next() gave last that lie wholly in a hole of the
  // file, once the run read last is used up.
  void SkipHoles();

 private:
  StoryReader& reader_;
  int64_t next_;  // the number of the record Next() gives
  size_t run_;
  size_t longest_run_;
  std::vector<StoryRecord> held_;
  size_t at_ = 0;  // the index in held_ of the record Next() gives
  bool failed_ = false;
};

}  // namespace fnissare
