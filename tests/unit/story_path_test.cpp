#include "storage/story_path.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "open_seam.h"
#include "scratch_folder.h"

namespace fnissare {
namespace {

constexpr uid_t kOtherUser = 65534;

enum class Owner { kUser, kOther, kRoot };

// A link from `link` to `target` that `owner` owns; false when this user cannot give it one.
bool MakeLink(const std::string& target, const std::string& link, Owner owner) {
  if (owner != Owner::kUser && ::geteuid() != 0) return false;
  if (::symlink(target.c_str(), link.c_str()) != 0) return false;
  return owner != Owner::kOther || ::lchown(link.c_str(), kOtherUser, kOtherUser) == 0;
}

// Everything the file at the end of `path` holds; none when it cannot be opened.
std::optional<std::string> ReadThrough(const std::string& path, int* error = nullptr) {
  const int fd = OpenThroughTrustedLinks(AT_FDCWD, path, O_RDONLY | O_CLOEXEC);
  if (error) *error = fd < 0 ? errno : 0;
  if (fd < 0) return std::nullopt;
  std::string bytes(64, '\0');
  const ssize_t got = ::read(fd, bytes.data(), bytes.size());
  ::close(fd);
  if (got < 0) return std::nullopt;
  bytes.resize(static_cast<size_t>(got));
  return bytes;
}

// This process as another user for a while, so that root's links are another's links.
class AsOtherUser {
 public:
  AsOtherUser() { done_ = ::seteuid(kOtherUser) == 0; }
  ~AsOtherUser() {
    if (done_) {
      EXPECT_EQ(::seteuid(0), 0);
    }
  }
  AsOtherUser(const AsOtherUser&) = delete;
  AsOtherUser& operator=(const AsOtherUser&) = delete;
  bool done() const { return done_; }

 private:
  bool done_;
};

class StoryPathTest : public testing::ScratchFolder {};

// Whose link is followed in which folder: in one that others may write, only the user's own and
// root's; elsewhere every link, as the system follows them.
TEST_F(StoryPathTest, ALinkIsFollowedWhereNoOtherUserCanHavePutItThere) {
  struct Case {
    const char* what;
    mode_t folder;
    Owner owner;
    bool followed;
  };
  const Case cases[] = {
      {"own link in a folder of one's own", 0700, Owner::kUser, true},
      {"own link in a group folder", 02775, Owner::kUser, true},
      {"own link in a world-writable sticky folder", 01777, Owner::kUser, true},
      {"another's link in a group folder", 02775, Owner::kOther, false},
      {"another's link in a group-writable folder", 0770, Owner::kOther, false},
      {"another's link in a world-writable sticky folder", 01777, Owner::kOther, false},
      {"another's link in a world-writable folder", 0777, Owner::kOther, false},
      {"another's link in a folder only its owner may write", 0755, Owner::kOther, true},
      {"root's link in a group folder", 02775, Owner::kRoot, true},
      {"root's link in a world-writable sticky folder", 01777, Owner::kRoot, true},
  };
  ASSERT_EQ(::chmod(".", 0755), 0);  // the other user passes through
  WriteFile("private", "story");
  ASSERT_EQ(::chmod("private", 0644), 0);
  bool skipped = false;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all("shared");
    ASSERT_EQ(::mkdir("shared", 0700), 0);
    ASSERT_EQ(::chmod("shared", c.folder), 0);
    if (!MakeLink("../private", "shared/DET_DU.DAT", c.owner)) {
      skipped = true;
      continue;
    }
    // Root's links are looked at by someone else; the user's own and another's by the user.
    std::optional<AsOtherUser> as_other;
    if (c.owner == Owner::kRoot) {
      as_other.emplace();
      ASSERT_TRUE(as_other->done());
    }
    const FollowedName followed = FollowTrustedLinks(AT_FDCWD, "shared/DET_DU.DAT");
    int error = 0;
    const std::optional<std::string> read = ReadThrough("shared/DET_DU.DAT", &error);
    as_other.reset();
    if (c.followed) {
      EXPECT_EQ(followed.error, 0) << std::strerror(followed.error);
      EXPECT_TRUE(followed.exists);
      EXPECT_EQ(followed.path, "shared/../private");
      EXPECT_EQ(followed.name, "private");
      EXPECT_EQ(read, "story");
    } else {
      EXPECT_EQ(followed.error, EACCES);
      EXPECT_TRUE(followed.refused_link);
      EXPECT_EQ(read, std::nullopt);
      EXPECT_EQ(error, EACCES);
    }
    EXPECT_TRUE(std::filesystem::is_symlink("shared/DET_DU.DAT"));
  }
  if (skipped) GTEST_SKIP() << "links of another owner need root";
}

// Each link of a chain answers to the folder it lies in: one's own link that leads to another's
// in a group folder leads nowhere.
TEST_F(StoryPathTest, EveryLinkOfAChainAnswersToItsOwnFolder) {
  WriteFile("private", "story");
  ASSERT_EQ(::mkdir("shared", 02775), 0);
  ASSERT_EQ(::chmod("shared", 02775), 0);
  ASSERT_TRUE(MakeLink("shared/hop", "DET_DU.DAT", Owner::kUser));
  if (!MakeLink("../private", "shared/hop", Owner::kOther)) {
    GTEST_SKIP() << "a link of another owner needs root";
  }
  const FollowedName followed = FollowTrustedLinks(AT_FDCWD, "DET_DU.DAT");
  EXPECT_EQ(followed.error, EACCES);
  EXPECT_TRUE(followed.refused_link);
  EXPECT_EQ(followed.path, "shared/hop");
}

// Where chains of the user's own links lead, in a folder of the user's own.
TEST_F(StoryPathTest, ChainsLoopsAndDanglingLinksLeadWhereTheSystemWouldTakeThem) {
  struct Case {
    const char* what;
    std::function<void()> make;
    const char* path;
    int error;
    bool exists;
    std::string followed_path;  // where it leads, when it leads anywhere
    std::string name;
  };
  const auto chain = [](int links) {
    return [links] {
      for (int i = 0; i < links; ++i) {
        const std::string next = i + 1 < links ? "l" + std::to_string(i + 1) : "sub/file";
        ASSERT_EQ(::symlink(next.c_str(), ("l" + std::to_string(i)).c_str()), 0);
      }
    };
  };
  const std::string absolute = folder() + "/sub/file";
  const Case cases[] = {
      {"a plain file", [] {}, "sub/file", 0, true, "sub/file", "file"},
      {"nothing", [] {}, "DET_DU.DAT", 0, false, "DET_DU.DAT", "DET_DU.DAT"},
      {"a link to a link",
       [] {
         ASSERT_EQ(::symlink("b", "a"), 0);
         ASSERT_EQ(::symlink("sub/file", "b"), 0);
       },
       "a", 0, true, "sub/file", "file"},
      {"a link from a folder upwards", [] { ASSERT_EQ(::symlink("../sub/file", "sub/up"), 0); },
       "sub/up", 0, true, "sub/../sub/file", "file"},
      {"an absolute link", [&] { ASSERT_EQ(::symlink(absolute.c_str(), "a"), 0); }, "a", 0, true,
       absolute, "file"},
      {"a link to a folder", [] { ASSERT_EQ(::symlink("sub/", "a"), 0); }, "a", 0, true, "sub/",
       "."},
      {"a link to a name still to be made", [] { ASSERT_EQ(::symlink("sub/new", "a"), 0); }, "a", 0,
       false, "sub/new", "new"},
      {"a link into a folder that is missing", [] { ASSERT_EQ(::symlink("none/new", "a"), 0); },
       "a", ENOENT, false, "", ""},
      {"a loop of two",
       [] {
         ASSERT_EQ(::symlink("b", "a"), 0);
         ASSERT_EQ(::symlink("a", "b"), 0);
       },
       "a", ELOOP, false, "", ""},
      {"a link to itself", [] { ASSERT_EQ(::symlink("a", "a"), 0); }, "a", ELOOP, false, "", ""},
      {"as many links as the system follows", chain(kMaxLinkHops), "l0", 0, true, "sub/file",
       "file"},
      {"one link more", chain(kMaxLinkHops + 1), "l0", ELOOP, false, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const auto& entry : std::filesystem::directory_iterator(".")) {
      std::filesystem::remove_all(entry.path());
    }
    ASSERT_EQ(::mkdir("sub", 0700), 0);
    WriteFile("sub/file", "story");
    c.make();
    const FollowedName followed = FollowTrustedLinks(AT_FDCWD, c.path);
    EXPECT_EQ(followed.error, c.error) << std::strerror(followed.error);
    EXPECT_FALSE(followed.refused_link);
    if (c.error != 0) {
      int error = 0;
      EXPECT_EQ(ReadThrough(c.path, &error), std::nullopt);
      EXPECT_EQ(error, c.error);
      continue;
    }
    EXPECT_EQ(followed.exists, c.exists);
    EXPECT_EQ(followed.path, c.followed_path);
    EXPECT_EQ(followed.name, c.name);
    struct stat named {};
    if (c.exists) {
      ASSERT_EQ(::stat(c.path, &named), 0);
      EXPECT_EQ(followed.status.st_ino, named.st_ino) << "not the file the system finds";
    } else {
      EXPECT_NE(::stat(c.path, &named), 0);
    }
  }
}

// The user's own link to a name still to be made: the file is made where it points, and the
// link stays.
TEST_F(StoryPathTest, OpeningToCreateThroughADanglingLinkMakesTheFileItPointsTo) {
  ASSERT_EQ(::mkdir("sub", 0700), 0);
  ASSERT_EQ(::symlink("sub/new", "DET_DU.DAT"), 0);
  const int fd =
      OpenThroughTrustedLinks(AT_FDCWD, "DET_DU.DAT", O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0) << std::strerror(errno);
  ASSERT_EQ(::write(fd, "x", 1), 1);
  ::close(fd);
  EXPECT_EQ(ReadFile("sub/new"), "x");
  EXPECT_TRUE(std::filesystem::is_symlink("DET_DU.DAT"));
}

// The name is turned into a link just after it was looked at and before it is opened: the open
// does not go through that link unseen, it looks at the link as at any other.
TEST_F(StoryPathTest, ALinkPutInPlaceBetweenTheLookAndTheOpenIsLookedAtInItsTurn) {
  struct Case {
    const char* what;
    Owner owner;
    std::optional<std::string> read;  // what the open finds, none when it fails
    int error;
  };
  const Case cases[] = {
      {"another's link", Owner::kOther, std::nullopt, EACCES},
      {"one's own link", Owner::kUser, "private", 0},
  };
  ASSERT_EQ(::chmod(".", 0777), 0);
  bool skipped = false;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove("DET_DU.DAT");
    WriteFile("DET_DU.DAT", "story");
    WriteFile("private", "private");
    if (c.owner != Owner::kUser && ::geteuid() != 0) {
      skipped = true;
      continue;
    }
    int swaps = 0;
    testing::WatchOpens([&](int, const char* name, int flags) {
      if ((flags & O_PATH) != 0 || std::strcmp(name, "DET_DU.DAT") != 0 || swaps > 0) return;
      ++swaps;
      ASSERT_TRUE(MakeLink("private", "swap", c.owner));
      ASSERT_EQ(::rename("swap", "DET_DU.DAT"), 0);
    });
    int error = 0;
    const std::optional<std::string> read = ReadThrough("DET_DU.DAT", &error);
    testing::WatchOpens(nullptr);
    EXPECT_EQ(swaps, 1) << "the open was never reached";
    EXPECT_EQ(read, c.read);
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(ReadFile("private"), "private");
  }
  if (skipped) GTEST_SKIP() << "a link of another owner needs root";
}

// A name that becomes a link at every open is looked at a few times, then given up.
TEST_F(StoryPathTest, ANameSwappedAtEveryOpenIsGivenUp) {
  WriteFile("DET_DU.DAT", "story");
  int swaps = 0;
  testing::WatchOpens([&](int, const char* name, int flags) {
    if ((flags & O_PATH) != 0) return;
    const std::string next = "file" + std::to_string(++swaps);
    WriteFile(next, "story");
    ASSERT_EQ(::symlink(next.c_str(), "swap"), 0);
    ASSERT_EQ(::rename("swap", name), 0);
  });
  int error = 0;
  EXPECT_EQ(ReadThrough("DET_DU.DAT", &error), std::nullopt);
  testing::WatchOpens(nullptr);
  EXPECT_EQ(error, ELOOP);
  EXPECT_EQ(swaps, 3);
}

// The names of open descriptors under /proc lead where the system takes them: to the file a
// path still names, or to what has no name.
TEST_F(StoryPathTest, TheSystemsOwnLinksLeadWhereItTakesThem) {
  int pipe_ends[2];
  ASSERT_EQ(::pipe(pipe_ends), 0);
  WriteFile("file", "story");
  const int file = ::open("file", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(file, 0);
  const FollowedName to_pipe =
      FollowTrustedLinks(AT_FDCWD, "/dev/fd/" + std::to_string(pipe_ends[1]));
  const FollowedName to_file =
      FollowTrustedLinks(AT_FDCWD, "/proc/self/fd/" + std::to_string(file));
  EXPECT_EQ(to_pipe.error, 0) << std::strerror(to_pipe.error);
  EXPECT_TRUE(to_pipe.exists);
  EXPECT_TRUE(to_pipe.system_link);
  EXPECT_TRUE(S_ISFIFO(to_pipe.status.st_mode));
  const int writer = OpenFollowed(to_pipe, O_WRONLY | O_CLOEXEC);
  EXPECT_GE(writer, 0) << std::strerror(errno);
  char byte = 0;
  if (::write(writer, "x", 1) == 1) {
    EXPECT_EQ(::read(pipe_ends[0], &byte, 1), 1);
  }
  EXPECT_EQ(byte, 'x');
  EXPECT_EQ(to_file.error, 0) << std::strerror(to_file.error);
  EXPECT_FALSE(to_file.system_link);
  EXPECT_EQ(to_file.path, folder() + "/file");
  for (const int fd : {pipe_ends[0], pipe_ends[1], file, writer}) ::close(fd);
}

}  // namespace
}  // namespace fnissare
