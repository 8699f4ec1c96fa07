#include "output_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ostream>

#include "console/shown_text.h"

namespace fnissare {
namespace {

constexpr size_t kBuffer = 65536;
constexpr int kMaxLinks = 40;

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

// The file a chain of symlinks leads to, which need not exist yet.
std::filesystem::path FollowLinks(std::filesystem::path path) {
  for (int hop = 0; hop < kMaxLinks; ++hop) {
    std::array<char, 4096> target;
    const ssize_t length = ::readlink(path.c_str(), target.data(), target.size());
    if (length < 0 || static_cast<size_t>(length) == target.size()) break;
    std::filesystem::path next(std::string(target.data(), static_cast<size_t>(length)));
    path = next.is_absolute() ? next : path.parent_path() / next;
  }
  return path;
}

}  // namespace

OutputFile::OutputFile(std::filesystem::path path, std::ostream* stream)
    : path_(std::move(path)), stream_(stream), to_stdout_(path_ == "-") {}

OutputFile::~OutputFile() {
  if (fd_ >= 0) ::close(fd_);
  if (!committed_ && !temp_.empty()) ::unlink(temp_.c_str());
}

std::string OutputFile::Fail(std::string_view what) {
  const std::string name = to_stdout_ ? "standard output" : ShownText(path_.string());
  return name + ": " + std::string(what) + ": " + std::strerror(errno);
}

std::string OutputFile::OpenSpool() {
  const char* dir = std::getenv("TMPDIR");
  if (!dir || !*dir) dir = "/tmp";
  fd_ = ::open(dir, O_RDWR | O_TMPFILE | O_CLOEXEC, 0600);
  if (fd_ >= 0) return {};
  std::string pattern = std::string(dir) + "/fnissare-pack.XXXXXX";
  fd_ = ::mkstemp(pattern.data());
  if (fd_ < 0) return Fail("cannot make a temporary file in " + ShownText(dir));
  ::unlink(pattern.c_str());
  return {};
}

std::string OutputFile::Open() {
  buffer_.reserve(kBuffer);
  if (to_stdout_) return OpenSpool();
  target_ = FollowLinks(path_);
  exists_ = ::stat(target_.c_str(), &old_) == 0;
  if (exists_ && S_ISDIR(old_.st_mode)) {
    errno = EISDIR;
    return Fail("cannot write");
  }
  // A file the user may not write is not replaced behind its back either.
  if (exists_ && ::access(target_.c_str(), W_OK) != 0) return Fail("cannot write");
  // Devices, FIFOs and files with more than one name are written to where they are.
  in_place_ = exists_ && (!S_ISREG(old_.st_mode) || old_.st_nlink > 1);
  if (in_place_) return OpenSpool();

  // A temporary file in the target's own folder, so the rename cannot cross file systems.
  std::filesystem::path dir = target_.parent_path();
  if (dir.empty()) dir = ".";
  std::string stem(1, '.');
  ((stem += target_.filename().string()) += '.') += std::to_string(::getpid());
  for (int attempt = 0; fd_ < 0 && attempt < 100; ++attempt) {
    temp_ = dir / (stem + "." + std::to_string(attempt) + ".tmp");
    fd_ = ::open(temp_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd_ < 0 && errno != EEXIST) break;
  }
  if (fd_ < 0) {
    temp_.clear();
    // A folder we may not add to still lets an existing file be written over.
    if (exists_ && (errno == EACCES || errno == EPERM)) {
      in_place_ = true;
      return OpenSpool();
    }
    return Fail("cannot write");
  }
  if (!exists_) return {};
  struct stat made {};
  bool same_owner =
      ::fstat(fd_, &made) == 0 && made.st_uid == old_.st_uid && made.st_gid == old_.st_gid;
  if (!same_owner) same_owner = ::fchown(fd_, old_.st_uid, old_.st_gid) == 0;
  if (!same_owner || ::fchmod(fd_, old_.st_mode & 07777) != 0) {
    ::close(fd_);
    fd_ = -1;
    ::unlink(temp_.c_str());
    temp_.clear();
    in_place_ = true;
    return OpenSpool();
  }
  return {};
}

std::string OutputFile::Flush() {
  if (!WriteAll(fd_, buffer_)) {
    return Fail(to_stdout_ || in_place_ ? "cannot write a temporary file" : "cannot write");
  }
  buffer_.clear();
  return {};
}

std::string OutputFile::Write(std::string_view bytes) {
  if (buffer_.size() + bytes.size() > kBuffer) {
    if (std::string error = Flush(); !error.empty()) return error;
    if (bytes.size() > kBuffer) {
      if (!WriteAll(fd_, bytes)) return Fail("cannot write");
      return {};
    }
  }
  buffer_ += bytes;
  return {};
}

std::string OutputFile::CopySpoolTo(int fd) {
  std::array<char, kBuffer> chunk;
  for (off_t at = 0;;) {
    const ssize_t got = ::pread(fd_, chunk.data(), chunk.size(), at);
    if (got < 0) {
      if (errno == EINTR) continue;
      return Fail("cannot read back a temporary file");
    }
    if (got == 0) return {};
    const std::string_view piece(chunk.data(), static_cast<size_t>(got));
    if (fd >= 0 ? !WriteAll(fd, piece) : !stream_->write(piece.data(), got)) {
      return Fail("cannot write");
    }
    at += got;
  }
}

std::string OutputFile::Commit() {
  if (std::string error = Flush(); !error.empty()) return error;
  if (to_stdout_) {
    if (std::string error = CopySpoolTo(stream_ ? -1 : STDOUT_FILENO); !error.empty()) return error;
    if (stream_ && !stream_->flush()) return Fail("cannot write");
    committed_ = true;
    return {};
  }
  if (in_place_) {
    const int fd = ::open(target_.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return Fail("cannot write");
    std::string error = CopySpoolTo(fd);
    const off_t size = ::lseek(fd_, 0, SEEK_END);
    if (error.empty() && S_ISREG(old_.st_mode) && ::ftruncate(fd, size) != 0) {
      error = Fail("cannot write");
    }
    if (error.empty() && ::fsync(fd) != 0 && errno != EINVAL && errno != EROFS) {
      error = Fail("cannot write");
    }
    if (::close(fd) != 0 && error.empty()) error = Fail("cannot write");
    committed_ = error.empty();
    return error;
  }
  if (::fsync(fd_) != 0) return Fail("cannot write");
  const int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0 || ::rename(temp_.c_str(), target_.c_str()) != 0)
    return Fail("cannot write");
  committed_ = true;
  return {};
}

}  // namespace fnissare
