/*
 * Runs one table of cases against OpenPlainFile, each setting up something different under the
 * same name in the scratch folder. A case that should open is checked for size and descriptor
 * flags. The others must give the expected outcome and errno and leave no descriptor open on the
 * name.
 */
#include "storage/plain_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <string>

#include "scratch_folder.h"

namespace fnissare {
namespace {

using Outcome = PlainFileOpen::Outcome;

constexpr char kName[] = "RIM.DAT";

class PlainFileTest : public testing::ScratchFolder {};

TEST_F(PlainFileTest, OnlyAPlainFileComesBackOpenAndNothingElseStaysOpen) {
  struct Case {
    const char* what;
    std::function<bool()> make;  // false: cannot be made here
    int flags;
    Outcome outcome;
    // The errno of an open that failed; 0 for kOpen and also for kNotAFile, where the kind of file
    // is the reason and not a failed call.
    int error;
  };
  const Case cases[] = {
      {"a plain file", [] { return WriteFile(kName, "12345"), true; }, O_RDONLY, Outcome::kOpen, 0},
      {"a link to one",
       [] { return WriteFile("elsewhere", "12345"), ::symlink("elsewhere", kName) == 0; }, O_RDWR,
       Outcome::kOpen, 0},
      {"a new file", [] { return true; }, O_RDWR | O_CREAT | O_EXCL, Outcome::kOpen, 0},
      {"nothing", [] { return true; }, O_RDONLY, Outcome::kNotOpened, ENOENT},
      {"a file to be made anew", [] { return WriteFile(kName, ""), true; },
       O_RDWR | O_CREAT | O_EXCL, Outcome::kNotOpened, EEXIST},
      {"a folder", [] { return ::mkdir(kName, 0755) == 0; }, O_RDONLY, Outcome::kNotAFile, 0},
      {"a FIFO nobody writes to", [] { return ::mkfifo(kName, 0600) == 0; }, O_RDONLY,
       Outcome::kNotAFile, 0},
      {"a link to a device", [] { return ::symlink("/dev/zero", kName) == 0; }, O_RDWR,
       Outcome::kNotAFile, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // All cases share one folder, so a leftover would turn "a new file" into EEXIST. A link is
    // removed itself, not what it points to, so /dev/zero is not touched.
    std::filesystem::remove_all(kName);
    std::filesystem::remove_all("elsewhere");
    ASSERT_TRUE(c.make());
    const PlainFileOpen opened = OpenPlainFile(kName, c.flags, 0600);
    EXPECT_EQ(opened.outcome, c.outcome);
    EXPECT_EQ(opened.error, c.error);
    if (opened.outcome != Outcome::kOpen) {
      EXPECT_EQ(opened.fd, -1);
      EXPECT_EQ(OpenCount(kName), 0);
      continue;
    }
    // A link gives the 5 bytes of its target, not the 9 of the path it holds.
    EXPECT_EQ(opened.size, c.flags & O_CREAT ? 0 : 5);
    // Blocking again, and not handed to programs this one starts.
    EXPECT_EQ(::fcntl(opened.fd, F_GETFL) & O_NONBLOCK, 0);
    EXPECT_NE(::fcntl(opened.fd, F_GETFD) & FD_CLOEXEC, 0);
    ::close(opened.fd);
  }
}

}  // namespace
}  // namespace fnissare
