// A story or information file opened only to read: never created, never written, and never
// read further than the records asked for, whatever the file's size.
#pragma once

#include <fcntl.h>

#include <cstdint>
#include <span>
#include <string_view>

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
  void close();
  int error() const { return error_; }

 private:
  int fd_ = -1;
  int64_t record_count_ = 0;
  int error_ = 0;
};

}  // namespace fnissare
