#include "storage/story_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string>

#include "storage/story_file.h"

namespace fnissare {

StoryReader::~StoryReader() {
  if (fd_ >= 0) ::close(fd_);
}

StoryReader::Opened StoryReader::open(std::string_view cp437_name) {
  const std::optional<std::string> name = HostFileName(cp437_name);
  if (!name) {
    error_ = EINVAL;
    return Opened::kFailed;
  }
  // Non-blocking, so that a pipe or a device by that name cannot hold the open; it is refused
  // below all the same.
  do {
    fd_ = ::open(name->c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  } while (fd_ < 0 && errno == EINTR);
  if (fd_ < 0) {
    error_ = errno;
    return error_ == ENOENT ? Opened::kMissing : Opened::kFailed;
  }
  struct stat status {};
  if (::fstat(fd_, &status) != 0) {
    error_ = errno;
    return Opened::kFailed;
  }
  if (!S_ISREG(status.st_mode)) return Opened::kNotAFile;
  record_count_ = status.st_size / kRecordLength;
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
