#include "streams/standard_streams.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace fnissare {

ClosedStreams OpenClosedStandardStreams() {
  ClosedStreams closed;
  bool* const flags[] = {&closed.input, &closed.output, &closed.error};
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (::fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
    *flags[fd] = true;
    // The lowest free number is this one, as every lower one is open by now.
    const int opened = ::open("/dev/null", O_RDWR | O_NOCTTY);
    if (opened >= 0 && opened != fd) ::close(opened);
  }
  return closed;
}

}  // namespace fnissare
