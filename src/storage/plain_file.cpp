#include "storage/plain_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "storage/story_path.h"

namespace fnissare {
namespace {

// A story file never takes the number of standard input, output or error, where it would get
// the screen's bytes. The program opens those three at start; this guards any other caller.
int AboveStandardStreams(int fd) {
  if (fd > STDERR_FILENO) return fd;
  const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
  const int error = errno;
  ::close(fd);
  errno = error;
  return moved;
}

PlainFileOpen FailedOpen(PlainFileOpen::Outcome outcome, int fd, int error) {
  if (fd >= 0) ::close(fd);
  return {.outcome = outcome, .error = error};
}

}  // namespace

PlainFileOpen OpenPlainFile(const std::string& host_name, int flags, mode_t mode, int folder) {
  using Outcome = PlainFileOpen::Outcome;
  int fd =
      OpenThroughTrustedLinks(folder, host_name, flags | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, mode);
  if (fd < 0) return FailedOpen(Outcome::kNotOpened, -1, errno);
  fd = AboveStandardStreams(fd);
  if (fd < 0) return FailedOpen(Outcome::kFailed, -1, errno);
  struct stat status {};
  if (::fstat(fd, &status) != 0) return FailedOpen(Outcome::kFailed, fd, errno);
  if (!S_ISREG(status.st_mode)) return FailedOpen(Outcome::kNotAFile, fd, 0);
  const int status_flags = ::fcntl(fd, F_GETFL);
  if (status_flags < 0 || ::fcntl(fd, F_SETFL, status_flags & ~O_NONBLOCK) != 0) {
    return FailedOpen(Outcome::kFailed, fd, errno);
  }
  return {.outcome = Outcome::kOpen, .fd = fd, .size = static_cast<int64_t>(status.st_size)};
}

}  // namespace fnissare
