#include "storage/story_path.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <climits>
#include <utility>

namespace fnissare {
namespace {

// How often a name that turned into a link between the look and the open is followed again.
constexpr int kLookRounds = 3;

void CloseKeepingErrno(int fd) {
  if (fd < 0) return;
  const int error = errno;
  ::close(fd);
  errno = error;
}

class PathFd {
 public:
  explicit PathFd(int fd) : fd_(fd) {}
  ~PathFd() { CloseKeepingErrno(fd_); }
  PathFd(const PathFd&) = delete;
  PathFd& operator=(const PathFd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// The part of `path` up to and with its last slash, and the name after it: "." for a path that
// ends in a slash, which names the folder itself.
std::pair<std::string_view, std::string> Split(std::string_view path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return {{}, std::string(path)};
  if (slash + 1 == path.size()) return {path, std::string(".")};
  return {path.substr(0, slash + 1), std::string(path.substr(slash + 1))};
}

int OpenFolder(int at, std::string_view folder) {
  const std::string name = folder.empty() ? std::string(".") : std::string(folder);
  return ::openat(at, name.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
}

// Whether another user may have put `link` in `folder`, whose links are then not followed.
bool MayFollow(const struct stat& link, const struct stat& folder) {
  if ((folder.st_mode & (S_IWGRP | S_IWOTH)) == 0) return true;
  return link.st_uid == ::geteuid() || link.st_uid == 0;
}

bool OnProcFs(int folder) {
  struct statfs system {};
  return ::fstatfs(folder, &system) == 0 && system.f_type == PROC_SUPER_MAGIC;
}

FollowedName WithError(FollowedName followed, int error) {
  followed.error = error;
  return followed;
}

FollowedName Follow(int start, std::string_view path, int& hops_left) {
  FollowedName at;
  if (path.empty()) return WithError(std::move(at), ENOENT);
  at.path = path;
  auto [folder, name] = Split(path);
  at.folder = OpenFolder(start, folder);
  if (at.folder < 0) return WithError(std::move(at), errno);
  at.name = std::move(name);
  for (;;) {
    // The link itself is held open, so its owner and its target are read from the same link.
    const PathFd link(::openat(at.folder, at.name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (link.get() < 0 && errno == ENOENT) {
      at.status = {};
      return at;
    }
    if (link.get() < 0) return WithError(std::move(at), errno);
    if (::fstat(link.get(), &at.status) != 0) return WithError(std::move(at), errno);
    if (!S_ISLNK(at.status.st_mode)) {
      at.exists = true;
      return at;
    }
    if (hops_left-- == 0) return WithError(std::move(at), ELOOP);
    struct stat folder_status {};
    if (::fstat(at.folder, &folder_status) != 0) return WithError(std::move(at), errno);
    if (!MayFollow(at.status, folder_status)) {
      at.refused_link = true;
      return WithError(std::move(at), EACCES);
    }
    std::array<char, PATH_MAX> target_bytes;
    const ssize_t length = ::readlinkat(link.get(), "", target_bytes.data(), target_bytes.size());
    if (length < 0) return WithError(std::move(at), errno);
    if (static_cast<size_t>(length) == target_bytes.size()) {
      return WithError(std::move(at), ENAMETOOLONG);
    }
    const std::string_view target(target_bytes.data(), static_cast<size_t>(length));
    if (OnProcFs(at.folder)) {
      // This link names an open descriptor, and only the system knows what it leads to now.
      // The path it shows is followed only when it still leads to that file.
      struct stat named {};
      const bool named_exists = ::fstatat(at.folder, at.name.c_str(), &named, 0) == 0;
      if (!named_exists && errno != ENOENT) return WithError(std::move(at), errno);
      if (named_exists && target.starts_with('/')) {
        FollowedName shown = Follow(AT_FDCWD, target, hops_left);
        if (shown.error == 0 && shown.exists && SameInode(shown.status, named)) return shown;
      }
      at.system_link = true;
      at.exists = named_exists;
      at.status = named;
      return at;
    }
    auto [target_folder, target_name] = Split(target);
    if (!target_folder.empty()) {
      const int next = OpenFolder(at.folder, target_folder);
      if (next < 0) return WithError(std::move(at), errno);
      ::close(at.folder);
      at.folder = next;
    }
    at.path = target.starts_with('/') ? std::string(target)
                                      : std::string(Split(at.path).first) + std::string(target);
    at.name = std::move(target_name);
  }
}

}  // namespace

FollowedName::FollowedName(FollowedName&& other) noexcept
    : error(other.error),
      refused_link(other.refused_link),
      folder(std::exchange(other.folder, -1)),
      name(std::move(other.name)),
      path(std::move(other.path)),
      system_link(other.system_link),
      exists(other.exists),
      status(other.status) {}

FollowedName& FollowedName::operator=(FollowedName&& other) noexcept {
  if (this == &other) return *this;
  CloseKeepingErrno(folder);
  error = other.error;
  refused_link = other.refused_link;
  folder = std::exchange(other.folder, -1);
  name = std::move(other.name);
  path = std::move(other.path);
  system_link = other.system_link;
  exists = other.exists;
  status = other.status;
  return *this;
}

FollowedName::~FollowedName() { CloseKeepingErrno(folder); }

FollowedName FollowTrustedLinks(int start, std::string_view path) {
  int hops_left = kMaxLinkHops;
  return Follow(start, path, hops_left);
}

int OpenFollowed(const FollowedName& followed, int flags, mode_t mode) {
  if (followed.error != 0) {
    errno = followed.error;
    return -1;
  }
  if (!followed.system_link) flags |= O_NOFOLLOW;
  int fd;
  do {
    fd = ::openat(followed.folder, followed.name.c_str(), flags, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

int OpenThroughTrustedLinks(int start, std::string_view path, int flags, mode_t mode) {
  for (int round = 1;; ++round) {
    const FollowedName followed = FollowTrustedLinks(start, path);
    const int fd = OpenFollowed(followed, flags, mode);
    if (fd >= 0 || followed.error != 0 || errno != ELOOP || round == kLookRounds) return fd;
  }
}

}  // namespace fnissare
