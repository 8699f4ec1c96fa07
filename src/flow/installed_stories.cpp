#include "flow/installed_stories.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <optional>

#include "flow/category_table.h"
#include "flow/plain_output.h"
#include "storage/story_file.h"
#include "storage/story_path.h"
#include "text/cp437.h"

#ifndef FNISSARE_DATA_DIR
#define FNISSARE_DATA_DIR "/usr/local/share/fnissare"
#endif

namespace fnissare {

std::string_view ConfiguredStoryFolder() { return FNISSARE_DATA_DIR; }

std::string InstalledStoryFolder() {
#ifdef FNISSARE_TEST_SEAMS
  // Only test builds have this: tests install their stories where they like, or nowhere.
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
  if (::fstat(fd, &installed) != 0 || ::stat(".", &current) != 0 || SameInode(installed, current)) {
    ::close(fd);
    return;
  }
  fd_ = fd;
}

InstalledFolder::~InstalledFolder() {
  if (fd_ >= 0) ::close(fd_);
}

void SayReadingTheInstalledStories(int fd, const Charset& charset) {
  Complain(fd, charset, "här finns inga historier; läser de installerade i "_cp437,
           InstalledStoryFolder());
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

namespace {

// A word as a shell reads it back: as it is when it holds nothing the shell acts on, else in
// single quotes.
std::string ShellWord(std::string_view word) {
  constexpr std::string_view kPlain =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789/._+-,:@%";
  if (!word.empty() && word.find_first_not_of(kPlain) == std::string_view::npos) {
    return std::string(word);
  }
  std::string quoted = "'";
  for (const char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// The program as a shell starts it: its bare name when a search of PATH finds this very file,
// else its full path. The file is /proc/self/exe, the one running, since argv[0] is whatever
// the caller chose, and a relative one holds only in the folder the program was started in.
std::string ProgramToRun() {
  std::string exe(PATH_MAX, '\0');
  const ssize_t length = ::readlink("/proc/self/exe", exe.data(), exe.size());
  struct stat self {};
  if (length <= 0 || static_cast<size_t>(length) >= exe.size() ||
      ::stat("/proc/self/exe", &self) != 0) {
    return "fnissare";
  }
  exe.resize(static_cast<size_t>(length));
  const std::string name = exe.substr(exe.rfind('/') + 1);
  std::string_view path = std::getenv("PATH") ? std::getenv("PATH") : "";
  while (!path.empty()) {
    const std::string_view folder = path.substr(0, path.find(':'));
    path.remove_prefix(std::min(path.size(), folder.size() + 1));
    // A relative folder of PATH finds the program only from where it was started, so it does
    // not count.
    if (!folder.starts_with('/')) continue;
    const std::string candidate = std::string(folder) + "/" + name;
    struct stat found {};
    if (::stat(candidate.c_str(), &found) != 0 || !S_ISREG(found.st_mode) ||
        ::access(candidate.c_str(), X_OK) != 0) {
      continue;
    }
    // The first found is the one the shell starts.
    if (SameInode(found, self)) return ShellWord(name);
    break;
  }
  return ShellWord(exe);
}

}  // namespace

void SayWhereTheStoriesAre(int fd, const Charset& charset) {
#ifdef FNISSARE_TEST_SEAMS
  // Only test builds have this: tests that do not look at the line keep it out of what they
  // compare.
  if (std::getenv("FNISSARE_TEST_NO_END_HINT")) return;
#endif
  const std::string program = ProgramToRun();
  if (!InstalledFolderExists()) {
    Complain(fd, charset, "här fanns inga historier. Spela i en mapp som har dem: "_cp437,
             program + " -C MAPP");
    return;
  }
  // cp -n keeps the stories added to a folder in use when the same commands are typed again.
  Complain(
      fd, charset,
      "här fanns inga historier. Kopiera dem som följer med: mkdir -p ~/fnissare && cp -n "_cp437,
      ShellWord(InstalledStoryFolder()) + "/* ~/fnissare && " + program + " -C ~/fnissare");
}

}  // namespace fnissare
