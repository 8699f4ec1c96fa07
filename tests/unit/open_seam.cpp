#include "open_seam.h"

#include <fcntl.h>
#include <sys/types.h>

#include <cstdarg>
#include <utility>

namespace {

using OpenHook = std::function<void(int, const char*, int)>;

OpenHook& Hook() {
  static OpenHook hook;
  return hook;
}

}  // namespace

// The names the linker gives the wrapped call and the real one.
extern "C" int __real_openat(int folder, const char* name, int flags, ...);
extern "C" int __wrap_openat(int folder, const char* name, int flags, ...) {
  mode_t mode = 0;
  if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) {
    va_list rest;
    va_start(rest, flags);
    mode = static_cast<mode_t>(va_arg(rest, int));
    va_end(rest);
  }
  // The hook may open files of its own without being called for them.
  static bool in_hook = false;
  if (Hook() && !in_hook) {
    in_hook = true;
    Hook()(folder, name, flags);
    in_hook = false;
  }
  return __real_openat(folder, name, flags, mode);
}

namespace fnissare::testing {

void WatchOpens(OpenHook hook) { Hook() = std::move(hook); }

}  // namespace fnissare::testing
