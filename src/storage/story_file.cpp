#include "storage/story_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>
#include <utility>

#include "runtime/program_end.h"
#include "storage/group_folder.h"
#include "storage/plain_file.h"
#include "storage/story_path.h"
#include "text/cp437.h"

namespace fnissare {
namespace {

constexpr unsigned Bit(FileOperation operation) { return 1u << static_cast<unsigned>(operation); }

constexpr unsigned kAny = ~0u;
constexpr unsigned kTransfer =
    Bit(FileOperation::kRead) | Bit(FileOperation::kWrite) | Bit(FileOperation::kCount);
constexpr unsigned kStore =
    Bit(FileOperation::kWrite) | Bit(FileOperation::kSync) | Bit(FileOperation::kClose);

struct ErrorRow {
  int error;
  unsigned operations;
  int number;
};

// First matching row wins.
constexpr ErrorRow kErrorRows[] = {
    // Faults of the drive or the medium, whatever the operation.
    {EIO, kAny, kDeviceIoError},
    {EUCLEAN, kAny, kDeviceIoError},
    {EBADMSG, kAny, kDeviceIoError},
    {ENOMEDIUM, kAny, kDiskNotReady},
    // Opening gives ENXIO only for what is no plain file: a FIFO without a reader, a device
    // without its driver, a socket.
    {ENXIO, Bit(FileOperation::kOpen), kPathFileAccessError},
    {EMEDIUMTYPE, kAny, kDiskMediaError},
    {ENXIO, kAny, kDeviceUnavailable},
    {ENODEV, kAny, kDeviceUnavailable},
    {ENOMEM, kAny, kOutOfMemory},
    // Devices and pipes cannot be synced; what was written is all there is.
    {EINVAL, Bit(FileOperation::kSync), 0},
    {EROFS, Bit(FileOperation::kSync), 0},
    // Where the file system has no locks, an append goes on as a single copy's would.
    {ENOLCK, Bit(FileOperation::kLock), 0},
    {EINVAL, Bit(FileOperation::kLock), 0},
    {EOPNOTSUPP, Bit(FileOperation::kLock), 0},
    {ENOSYS, Bit(FileOperation::kLock), 0},
    // Another program holds the file or the region.
    {EAGAIN, kAny, kPermissionDenied},
    {EWOULDBLOCK, kAny, kPermissionDenied},
    {EDEADLK, kAny, kPermissionDenied},
    {ETXTBSY, kAny, kPermissionDenied},
    // A write-protected medium refuses creating a file and writing a record.
    {EROFS, Bit(FileOperation::kOpen) | Bit(FileOperation::kWrite), kPermissionDenied},
    {ENOSPC, kStore, kDiskFull},
    {EDQUOT, kStore, kDiskFull},
    // Only creating a file can fill a directory.
    {ENOSPC, Bit(FileOperation::kOpen), kTooManyFiles},
    {EDQUOT, Bit(FileOperation::kOpen), kTooManyFiles},
    {ENOENT, Bit(FileOperation::kOpen), kPathNotFound},
    {ENOTDIR, Bit(FileOperation::kOpen), kPathNotFound},
    {EINVAL, kTransfer, kBadRecordNumber},
    {ESPIPE, kTransfer, kBadRecordNumber},
    {EOVERFLOW, kTransfer, kBadRecordNumber},
    {EFBIG, Bit(FileOperation::kWrite), kDiskFull},  // the file may grow no further
};

// Whether the error refuses only this access, so that open may try the next, smaller one.
bool IsRefusal(int error) {
  return error == EACCES || error == EPERM || error == EROFS || error == ETXTBSY ||
         error == EAGAIN || error == EWOULDBLOCK;
}

// Makes a new directory entry durable, so a story appended to a new file survives a crash.
void SyncCurrentDirectory() {
  const int dir = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return;
  ::fsync(dir);
  ::close(dir);
}

// Another copy holds its lock only for the moment of its write; a lock held longer belongs to
// some other program, and the write fails rather than waiting for it without end.
constexpr int kLockAttempts = 200;
// A name replaced again and again is followed this many times, then written where it stands.
constexpr int kReopenRounds = 3;
constexpr std::chrono::milliseconds kLockRetry{10};

// The packer swapping a new file in holds a write lock of its open file, which has no process:
// it lets go once the new file is in place, and a story waits for that however long it takes.
// A read lock of that kind may be anyone's who can read the file, so it gets only the bounded
// wait.
bool HeldBySwap(int fd) {
  struct flock holder {};
  holder.l_type = F_WRLCK;
  holder.l_whence = SEEK_SET;
  return ::fcntl(fd, F_GETLK, &holder) == 0 && holder.l_type == F_WRLCK && holder.l_pid == -1;
}

int Lock(int fd, short type) {
  struct flock whole_file {};
  whole_file.l_type = type;
  whole_file.l_whence = SEEK_SET;
  for (int attempt = 0;; ++attempt) {
    if (::fcntl(fd, F_SETLK, &whole_file) == 0) return 0;
    const int error = errno;
    if (error == EINTR) continue;
    if (error != EAGAIN && error != EACCES) return error;
    if (HeldBySwap(fd)) {
      if (::fcntl(fd, F_SETLKW, &whole_file) == 0) return 0;
      if (errno != EINTR) return errno;
      continue;
    }
    if (attempt + 1 >= kLockAttempts) return EAGAIN;
    std::this_thread::sleep_for(kLockRetry);
  }
}

}  // namespace

int FailureForError(int error, FileOperation operation) {
  for (const ErrorRow& row : kErrorRows) {
    if (row.error == error && (row.operations & Bit(operation)) != 0) return row.number;
  }
  // An error the table lacks fails a count as a bad record number, anything else as a failed
  // access.
  return operation == FileOperation::kCount ? kBadRecordNumber : kPathFileAccessError;
}

std::optional<std::string> HostFileName(std::string_view cp437_name) {
  if (cp437_name.empty() || cp437_name == "." || cp437_name == ".." ||
      cp437_name.find_first_of(std::string_view("/\0", 2)) != std::string_view::npos) {
    return std::nullopt;
  }
  return Cp437ToUtf8(cp437_name);
}

void StoryFile::open(std::string_view cp437_name, SourceSite where) {
  release();
  std::optional<std::string> name = HostFileName(cp437_name);
  if (!name) ReportFailure(kPathFileAccessError, where);
  openHostName(std::move(*name), where);
}

void StoryFile::openHostName(std::string host_name, SourceSite where) {
  release();
  host_name_ = std::move(host_name);
  const std::string& name = host_name_;

  // A name that vanishes or appears between the tries (another copy creating it, a dangling
  // link) is tried again a few times, never forever.
  using Outcome = PlainFileOpen::Outcome;
  PlainFileOpen opened;
  int error = 0;
  for (int round = 0; round < 3 && opened.outcome == Outcome::kNotOpened; ++round) {
    refusal_error_ = 0;
    access_ = FileAccess::kReadWrite;
    opened = OpenPlainFile(name, O_RDWR);
    if (opened.outcome != Outcome::kNotOpened) break;
    error = opened.error;
    if (error == ENOENT) {
      opened = OpenPlainFile(name, O_RDWR | O_CREAT | O_EXCL, 0666);
      if (opened.outcome == Outcome::kOpen) ShareWithFolderGroup(opened.fd);
      if (opened.outcome != Outcome::kNotOpened) {
        SyncCurrentDirectory();
        break;
      }
      error = opened.error;
      if (error == EEXIST) {
        error = ENOENT;
        continue;
      }
      ReportFailure(FailureForError(error, FileOperation::kOpen), where);
    }
    if (!IsRefusal(error)) ReportFailure(FailureForError(error, FileOperation::kOpen), where);
    refusal_error_ = error;
    for (const auto& [flags, access] : {std::pair{O_WRONLY, FileAccess::kWriteOnly},
                                        std::pair{O_RDONLY, FileAccess::kReadOnly}}) {
      opened = OpenPlainFile(name, flags);
      if (opened.outcome != Outcome::kNotOpened) {
        access_ = access;
        break;
      }
      error = opened.error;
      if (!IsRefusal(error)) break;
    }
    if (opened.outcome == Outcome::kNotOpened) {
      ReportFailure(FailureForError(error, FileOperation::kOpen), where);
    }
  }
  switch (opened.outcome) {
    case Outcome::kOpen:
      fd_ = opened.fd;
      return;
    case Outcome::kNotOpened:
      ReportFailure(FailureForError(error, FileOperation::kOpen), where);
    case Outcome::kNotAFile:
      // The name, or the file a link led to, is no plain file.
      ReportFailure(kPathFileAccessError, where);
    case Outcome::kFailed:
      ReportFailure(FailureForError(opened.error, FileOperation::kOpen), where);
  }
}

int64_t StoryFile::recordCount(SourceSite where) {
  requireOpen(where);
  struct stat status {};
  if (::fstat(fd_, &status) != 0)
    ReportFailure(FailureForError(errno, FileOperation::kCount), where);
  return static_cast<int64_t>(status.st_size) / kRecordLength;
}

void StoryFile::readRecord(int64_t n, StoryRecord& record, SourceSite where) {
  readRecords(n, {&record, 1}, where);
}

size_t StoryFile::readRecords(int64_t first, std::span<StoryRecord> records, SourceSite where) {
  static_assert(sizeof(StoryRecord) == kRecordLength);  // records lie end to end in a span
  requireOpen(where);
  const int64_t position = positionOf(first, where);
  if (access_ == FileAccess::kWriteOnly) {
    ReportFailure(FailureForError(refusal_error_, FileOperation::kRead), where);
  }
  const size_t count = std::min(records.size(), static_cast<size_t>(kLastRecordNumber - first + 1));
  auto* const bytes = reinterpret_cast<char*>(records.data());
  const size_t size = count * kRecordLength;
  size_t got = 0;
  while (got < size) {
    const ssize_t part = ::pread(fd_, bytes + got, size - got,
                                 static_cast<off_t>(position) + static_cast<off_t>(got));
    if (part < 0 && errno == EINTR) continue;
    if (part < 0) {
      // The records read whole are shown first; reading on from them meets the failure again.
      if (got >= static_cast<size_t>(kRecordLength)) return got / kRecordLength;
      ReportFailure(FailureForError(errno, FileOperation::kRead), where);
    }
    if (part == 0) break;
    got += static_cast<size_t>(part);
  }
  std::fill(bytes + got, bytes + size, '\0');
  return count;
}

void StoryFile::writeRecord(int64_t n, const StoryRecord& record, SourceSite where) {
  requireWritable(where);
  const int64_t position = positionOf(n, where);
  struct stat status {};
  if (::fstat(fd_, &status) != 0) failWrite(errno, FileOperation::kCount, where);
  writeAt(position, record, status.st_size, where);
}

int64_t StoryFile::appendRecord(const StoryRecord& record, SourceSite where) {
  requireWritable(where);
  int lock_error = 0;
  // A file may have been put in the name's place while the story was typed (by the packer, or
  // a mv). Written to the old file, the story would go out of sight with it, so it goes to the
  // file the name names now.
  // Whoever replaces a story file holds this lock over the replacing, so the check holds
  // until the record is written.
  for (int round = 0;; ++round) {
    lock_error = Lock(fd_, F_WRLCK);
    if (lock_error != 0) {
      const int number = FailureForError(lock_error, FileOperation::kLock);
      if (number != 0) ReportFailure(number, where);
    }
    if (round >= kReopenRounds || nameStillNamesOpenFile()) break;
    // Closing drops the lock on the old file.
    openHostName(std::string(host_name_), where);
    requireWritable(where);
  }
  // Another copy may have appended since this one counted, so the record goes after what the
  // file holds now.
  struct stat status {};
  if (::fstat(fd_, &status) != 0) {
    const int error = errno;
    Lock(fd_, F_UNLCK);
    ReportFailure(FailureForError(error, FileOperation::kCount), where);
  }
  const int64_t n = static_cast<int64_t>(status.st_size) / kRecordLength + 1;
  if (n > kLastRecordNumber) {
    Lock(fd_, F_UNLCK);
    ReportFailure(kBadRecordNumber, where);
  }
  // Closing on failure drops the lock too.
  writeAt((n - 1) * kRecordLength, record, status.st_size, where);
  if (lock_error == 0) Lock(fd_, F_UNLCK);
  return n;
}

void StoryFile::close(SourceSite where) {
  if (fd_ < 0) return;
  const int fd = fd_;
  fd_ = -1;
  // After EINTR the descriptor is gone all the same.
  if (::close(fd) != 0 && errno != EINTR) {
    ReportFailure(FailureForError(errno, FileOperation::kClose), where);
  }
}

bool StoryFile::nameStillNamesOpenFile() const {
  struct stat held {};
  if (::fstat(fd_, &held) != 0) return true;  // the count that follows reports it
  const FollowedName named = FollowTrustedLinks(AT_FDCWD, host_name_);
  // A link that may not be followed now stands in the way: opening again reports it.
  if (named.error != 0) return !named.refused_link;
  return named.exists && SameInode(named.status, held);
}

int64_t StoryFile::positionOf(int64_t n, SourceSite where) const {
  if (n < 1 || n > kLastRecordNumber) ReportFailure(kBadRecordNumber, where);
  return (n - 1) * kRecordLength;
}

void StoryFile::requireOpen(SourceSite where) const {
  if (fd_ < 0) ReportFailure(kPathFileAccessError, where);
}

void StoryFile::requireWritable(SourceSite where) {
  requireOpen(where);
  // The descriptor cannot write, so the failure says why the file was opened only to read.
  if (access_ == FileAccess::kReadOnly) failWrite(refusal_error_, FileOperation::kWrite, where);
}

void StoryFile::writeAt(int64_t position, const StoryRecord& record, int64_t length_before,
                        SourceSite where) {
  ssize_t put;
  do {
    put = ::pwrite(fd_, record.bytes.data(), record.bytes.size(), position);
  } while (put < 0 && errno == EINTR);
  if (put < 0) failTornWrite(errno, FileOperation::kWrite, length_before, where);
  // A short write means the medium took no more.
  if (put != static_cast<ssize_t>(record.bytes.size()))
    failTornWrite(ENOSPC, FileOperation::kWrite, length_before, where);
  // The record counts as written only once it is on the medium.
  int synced;
  do {
    synced = ::fdatasync(fd_);
  } while (synced < 0 && errno == EINTR);
  if (synced < 0) {
    const int error = errno;
    if (FailureForError(error, FileOperation::kSync) != 0)
      failTornWrite(error, FileOperation::kSync, length_before, where);
  }
}

void StoryFile::failTornWrite(int error, FileOperation operation, int64_t length_before,
                              SourceSite where) {
  // Part of a record left in the file would shift every record appended after it, by this
  // program or by joining files, so the file goes back to its length before the write.
  struct stat status {};
  if (::fstat(fd_, &status) == 0 && status.st_size > length_before &&
      ::ftruncate(fd_, length_before) == 0) {
    ::fdatasync(fd_);
  }
  failWrite(error, operation, where);
}

void StoryFile::failWrite(int error, FileOperation operation, SourceSite where) {
  release();
  ReportFailure(FailureForError(error, operation), where);
}

void StoryFile::release() noexcept {
  if (fd_ < 0) return;
  ::close(fd_);
  fd_ = -1;
}

}  // namespace fnissare
