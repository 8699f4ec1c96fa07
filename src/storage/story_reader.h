// A story or information file opened only to read one record: never created, never written,
// and never read further than the record asked for, whatever the file's size.
#pragma once

#include <fcntl.h>

#include <cstdint>
#include <string_view>

#include "storage/story_record.h"

namespace fnissare {

class StoryReader {
 public:
  enum class Opened { kOpen, kMissing, kNotAFile, kFailed };

  // What opening a story file to read came to: kOpen with its descriptor (the caller's to
  // close) and its length, else the host's reason for kFailed.
  struct OpenFile {
    Opened outcome = Opened::kFailed;
    int fd = -1;
    int64_t size = 0;
    int error = 0;
  };
  static OpenFile OpenToRead(std::string_view cp437_name, int folder);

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
  bool readRecord(int64_t n, StoryRecord& record);
  int error() const { return error_; }

 private:
  int fd_ = -1;
  int64_t record_count_ = 0;
  int error_ = 0;
};

}  // namespace fnissare
