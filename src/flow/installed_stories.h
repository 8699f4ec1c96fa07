// The stories that come with the program, in the folder they are installed in: what a user who
// starts it in a folder without stories of its own is pointed to.
#pragma once

#include <string>
#include <string_view>

#include "terminal/charset.h"

namespace fnissare {

// The folder the build was configured to install the shipped stories in.
std::string_view ConfiguredStoryFolder();

// The folder the installed stories are looked for in: the configured one, unless a test build
// is told another.
std::string InstalledStoryFolder();

// The installed folder, opened to read files in it; closed with this object.
class InstalledFolder {
 public:
  // fd() is -1 when the folder cannot be opened, or when it is the current folder, so that
  // nothing is read from one folder twice.
  InstalledFolder();
  ~InstalledFolder();
  InstalledFolder(const InstalledFolder&) = delete;
  InstalledFolder& operator=(const InstalledFolder&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_ = -1;
};

// Writes one line on `fd` saying that the current folder has no stories, so those in the
// installed folder are read.
void SayReadingTheInstalledStories(int fd, const Charset& charset);

// Whether the installed folder is there to copy stories from.
bool InstalledFolderExists();

// Whether not one of the category files in the current folder holds a whole record. Looks at their
// sizes only: nothing is read or created.
bool NoStoryHere();

// Writes one line on `fd` saying that there were no stories, where the installed ones are, and
// the commands that copy them to a folder of one's own and start the program there; without an
// installed folder, that -C plays in a folder that has them. The program is named as a shell
// can start it.
void SayWhereTheStoriesAre(int fd, const Charset& charset);

}  // namespace fnissare
