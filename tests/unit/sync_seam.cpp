#include "sync_seam.h"

#include <utility>

namespace {

std::function<void(int)>& Hook() {
  static std::function<void(int)> hook;
  return hook;
}

}  // namespace

// The names the linker gives the wrapped call and the real one.
extern "C" int __real_fdatasync(int fd);
extern "C" int __wrap_fdatasync(int fd) {
  if (Hook()) Hook()(fd);
  return __real_fdatasync(fd);
}

namespace fnissare::testing {

void WatchSyncs(std::function<void(int fd)> hook) { Hook() = std::move(hook); }

}  // namespace fnissare::testing
