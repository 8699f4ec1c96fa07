/*
 * Adds group access to an open file's mode, and quietly leaves it alone if either status call
 * fails.
 */
#include "storage/group_folder.h"

#include <sys/stat.h>

namespace fnissare {

void ShareWithFolderGroup(int fd, const char* folder) {
  struct stat shared {};
  struct stat file {};
  constexpr mode_t kShared = S_ISGID | S_IWGRP;
  if (::stat(folder, &shared) != 0 || (shared.st_mode & kShared) != kShared) return;
  // The mask drops the file type bits and keeps the rest, so 0600 becomes 0660.
  if (::fstat(fd, &file) == 0) ::fchmod(fd, (file.st_mode & 07777) | S_IRGRP | S_IWGRP);
}

}  // namespace fnissare
