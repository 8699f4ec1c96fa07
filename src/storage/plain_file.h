// Opening a story or information file by its host name: the steps the one that writes and the
// one that only reads share.
#pragma once

#include <fcntl.h>
#include <sys/types.h>

#include <cstdint>
#include <string>

namespace fnissare {

struct PlainFileOpen {
  enum class Outcome {
    kOpen,
    kNotOpened,  // the open itself failed
    kNotAFile,   // the name holds a folder, a FIFO, a device or a socket
    kFailed,     // opened, but it could not be made ready
  };
  Outcome outcome = Outcome::kNotOpened;
  int fd = -1;       // kOpen only; the caller closes it
  int error = 0;     // the host's reason for kNotOpened and kFailed
  int64_t size = 0;  // the file's length when it was opened
};

// Opens `host_name` in `folder` (an open folder, or AT_FDCWD for the current one) with `flags`
// (and `mode` for a file it creates) without ever blocking, so a
// FIFO or a device under the name cannot hold the program; then checks that it is a plain file
// (a link to one is one, where FollowTrustedLinks follows it; one it does not follow is
// kNotOpened with EACCES), makes its reads and writes blocking again and moves it above the
// standard streams. On any outcome but kOpen nothing stays open.
PlainFileOpen OpenPlainFile(const std::string& host_name, int flags, mode_t mode = 0,
                            int folder = AT_FDCWD);

}  // namespace fnissare
