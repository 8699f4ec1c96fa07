/*
 * Calls write again on what is left after a short or interrupted write; a return of 0 is failure.
 */
#include "streams/write_all.h"

#include <unistd.h>

#include <cerrno>

namespace fnissare {

bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t put = ::write(fd, bytes.data(), bytes.size());
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(put));
  }
  return true;
}

}  // namespace fnissare
