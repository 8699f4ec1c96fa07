#include "storage/story_reader.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string>

#include "storage/plain_file.h"
#include "storage/story_file.h"

namespace fnissare {

StoryReader::~StoryReader() {
  if (fd_ >= 0) ::close(fd_);
}

StoryReader::OpenFile StoryReader::OpenToRead(std::string_view cp437_name, int folder) {
  const std::optional<std::string> name = HostFileName(cp437_name);
  if (!name) return {.error = EINVAL};
  const PlainFileOpen opened = OpenPlainFile(*name, O_RDONLY, 0, folder);
  switch (opened.outcome) {
    case PlainFileOpen::Outcome::kOpen:
      return {.outcome = Opened::kOpen, .fd = opened.fd, .size = opened.size};
    case PlainFileOpen::Outcome::kNotOpened:
      return {.outcome = opened.error == ENOENT ? Opened::kMissing : Opened::kFailed,
              .error = opened.error};
    case PlainFileOpen::Outcome::kNotAFile:
      return {.outcome = Opened::kNotAFile, .error = opened.error};
    case PlainFileOpen::Outcome::kFailed:
      break;
  }
  return {.error = opened.error};
}

StoryReader::Opened StoryReader::open(std::string_view cp437_name, int folder) {
  const OpenFile opened = OpenToRead(cp437_name, folder);
  error_ = opened.error;
  if (opened.outcome != Opened::kOpen) return opened.outcome;
  fd_ = opened.fd;
  record_count_ = opened.size / kRecordLength;
  return Opened::kOpen;
}

bool StoryReader::readRecord(int64_t n, StoryRecord& record) {
  if (fd_ < 0 || n < 1 || n > record_count_) {
    error_ = EINVAL;
    return false;
  }
  size_t got = 0;
  const off_t position = static_cast<off_t>(n - 1) * kRecordLength;
  while (got < record.bytes.size()) {
    const ssize_t part = ::pread(fd_, record.bytes.data() + got, record.bytes.size() - got,
                                 position + static_cast<off_t>(got));
    if (part < 0 && errno == EINTR) continue;
    if (part < 0) {
      error_ = errno;
      return false;
    }
    // The file has shrunk since it was counted.
    if (part == 0) {
      error_ = ENODATA;
      return false;
    }
    got += static_cast<size_t>(part);
  }
  return true;
}

}  // namespace fnissare
