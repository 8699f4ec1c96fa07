// Where a name leads once its symbolic links are followed, under the rule that keeps one user's
// writing out of another's files: in a folder that users other than its owner may write (group-
// or world-writable, sticky or not), a link is followed only when this user or root owns it.
// Folders on the way are followed as the system follows them; only the name's own chain of links
// is walked here, a hop at a time, each link looked at through a descriptor of its own.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <string>
#include <string_view>

namespace fnissare {

// At most this many links from a name to its file, as many as the system follows.
inline constexpr int kMaxLinkHops = 40;

// Whether two looks saw one file, whatever names led to it.
inline bool SameInode(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

struct FollowedName {
  FollowedName() = default;
  FollowedName(FollowedName&& other) noexcept;
  FollowedName& operator=(FollowedName&& other) noexcept;
  FollowedName(const FollowedName&) = delete;
  FollowedName& operator=(const FollowedName&) = delete;
  ~FollowedName();

  // 0, or why the name leads nowhere: EACCES for a link that is not followed, ELOOP for a
  // chain too long or a loop, else the host's reason a folder or a link could not be looked at.
  int error = 0;
  // Whether the error is a link of another user's in a folder others may write.
  bool refused_link = false;
  // The folder the last name lies in, open as a path only; closed with this object.
  int folder = -1;
  // The last name in that folder, which was no link when looked at unless `system_link`.
  std::string name;
  // The same place as a path from the folder the walk began in.
  std::string path;
  // A link of the system's own (an open descriptor's name under /proc) that leads to no name a
  // path can give: only the system can follow it, and nobody else can have put it there.
  bool system_link = false;
  // Whether something had the name; a missing one is a name to create.
  bool exists = false;
  // The status of what has the name, when it exists.
  struct stat status {};
};

// Follows `path` (relative to `start`, an open folder or AT_FDCWD) to the place it names.
FollowedName FollowTrustedLinks(int start, std::string_view path);

// Opens what `followed` names with openat's `flags` and `mode`, never through a link: a link put
// in the name's place since it was looked at fails the open with ELOOP. -1 with errno on failure.
int OpenFollowed(const FollowedName& followed, int flags, mode_t mode = 0);

// Opens `path` in `start` as openat would, its links followed by FollowTrustedLinks. A link put
// in the name's place between the look and the open is looked at in its turn, a few times over;
// then the open fails with ELOOP. -1 with errno on failure.
int OpenThroughTrustedLinks(int start, std::string_view path, int flags, mode_t mode = 0);

}  // namespace fnissare
