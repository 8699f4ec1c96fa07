#include "flow/installed_stories.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <optional>

#include "flow/category_table.h"
#include "flow/plain_output.h"
#include "storage/story_file.h"
#include "storage/story_path.h"
#include "terminal/cp437.h"

#ifndef FNISSARE_DATA_DIR
#define FNISSARE_DATA_DIR "/usr/local/share/fnissare"
#endif

namespace fnissare {

std::string_view ConfiguredStoryFolder() { return FNISSARE_DATA_DIR; }

std::string InstalledStoryFolder() {
#ifdef FNISSARE_TEST_SEAMS
  // Test builds only: the tests install their stories where they like, or nowhere.
  if (const char* folder = std::getenv("FNISSARE_TEST_DATA_DIR")) return folder;
#endif
  return std::string(ConfiguredStoryFolder());
}

InstalledFolder::InstalledFolder() {
  const std::string folder = InstalledStoryFolder();
  int fd;
  do {
    fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return;
  struct stat installed {};
  struct stat current {};
  if (::fstat(fd, &installed) != 0 || ::stat(".", &current) != 0 ||
      (installed.st_dev == current.st_dev && installed.st_ino == current.st_ino)) {
    ::close(fd);
    return;
  }
  fd_ = fd;
}

InstalledFolder::~InstalledFolder() {
  if (fd_ >= 0) ::close(fd_);
}

bool InstalledFolderExists() {
  struct stat status {};
  return ::stat(InstalledStoryFolder().c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

bool NoStoryHere() {
  for (const Category& category : kCategoryTable) {
    const std::optional<std::string> name = HostFileName(category.file_name);
    if (!name) continue;
    // A file behind a link that is not followed is no story here either.
    const FollowedName named = FollowTrustedLinks(AT_FDCWD, *name);
    if (named.error == 0 && named.exists && S_ISREG(named.status.st_mode) &&
        named.status.st_size >= kRecordLength) {
      return false;
    }
  }
  return true;
}

void SayWhereTheStoriesAre(int fd, const Charset& charset) {
  // -n: the same commands typed again over a folder in use keep the stories added there.
  Complain(
      fd, charset,
      "här fanns inga historier. Kopiera dem som följer med: mkdir -p ~/fnissare && cp -n "_cp437,
      InstalledStoryFolder() + "/* ~/fnissare && fnissare -C ~/fnissare");
}

}  // namespace fnissare
