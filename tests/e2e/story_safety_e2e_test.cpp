// Story files stay whole whatever the program is started with: standard streams closed,
// something other than a plain file under a story file's name, a link another user put in a
// folder others may write, a medium that fills up.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "menu_screens.h"
#include "program_waits.h"
#include "pty_harness.h"
#include "redirected_run.h"
#include "story_files.h"
#include "temp_dir.h"
#include "text/cp437.h"

namespace fnissare::e2e {
namespace {

constexpr char kAccessError[] = "Path/File access error";
constexpr char kDiskFull[] = "Disk full";

const std::string kPacker = std::string(FNISSARE_PACK_EXE);

const std::string kOldStory = StoredStory({"En gammal historia", "som ingen f\x94rst\x94r"});
const std::string kOtherStory = StoredStory({"Den andra"});
const std::string kNewStory =
    StoredStory({"rad 1", "rad 2", "rad 3", "rad 4", "rad 5", "rad 6", "rad 7"});

// Seven typed lines that make kNewStory.
std::string SevenLines() {
  std::string keys;
  for (int i = 1; i <= 7; ++i) keys += "rad " + std::to_string(i) + "\r";
  return keys;
}

// "Rim" in the adding menu, the seven lines, RETURN at "Skriver in.", then out of both menus.
const std::string kAddRhyme = "64" + SevenLines() + "\r00";
// "Det du....." in the adding menu and its lines, to the end.
const std::string kAddToFirst = "61" + SevenLines() + "\r00";

// Whether the stream shows a failure report line with `message`.
bool StreamReports(const std::string& output, std::string_view message) {
  size_t start = 0;
  while (start <= output.size()) {
    size_t end = output.find("\r\n", start);
    if (end == std::string::npos) end = output.size();
    if (IsFailureReport(Cp437ToUtf8(output.substr(start, end - start)), message)) return true;
    start = end + 2;
  }
  return false;
}

struct ClosedStreamCase {
  const char* name;
  std::vector<int> closed;
  std::string file;  // UTF-8 name
  std::string before;
  std::string input;
  std::string after;
};

void PrintTo(const ClosedStreamCase& c, std::ostream* out) { *out << c.name; }

const ClosedStreamCase kClosedStreamCases[] = {
    // The viewer through both stories, then the end.
    {"OutputClosedWhileReading",
     {1},
     "DET_DU.DAT",
     kOldStory + kOtherStory,
     "1\r\r0",
     kOldStory + kOtherStory},
    {"OutputClosedWhileAdding", {1}, "RIM.DAT", kOldStory, kAddRhyme, kOldStory + kNewStory},
    {"ErrorClosedWhileAdding", {2}, "RIM.DAT", kOldStory, kAddRhyme, kOldStory + kNewStory},
    {"OutputAndErrorClosedWhileAdding",
     {1, 2},
     "RIM.DAT",
     kOldStory,
     kAddRhyme,
     kOldStory + kNewStory},
    // No input at all: the program ends at the first menu.
    {"AllThreeClosed", {0, 1, 2}, "DET_DU.DAT", kOldStory, "1\r0", kOldStory},
};

class ClosedStreamTest : public ::testing::TestWithParam<ClosedStreamCase> {};

TEST_P(ClosedStreamTest, RunsAsWithOutputToNowhereAndKeepsTheFile) {
  const ClosedStreamCase& c = GetParam();
  TempDir dir;
  dir.WriteFile(c.file, c.before);
  RedirectedOptions options = ProgramRedirected(dir, c.input);
  options.child.closed_streams = c.closed;
  const RedirectedResult result = RunRedirected(options);

  EXPECT_TRUE(result.status.ExitedWith(0)) << result.status << "\n" << result.errors;
  EXPECT_EQ(dir.ReadFile(c.file), c.after);
  for (const std::string& name : dir.FileNames()) {
    if (name == c.file) continue;
    EXPECT_EQ(dir.ReadFile(name), "") << name << " holds bytes the program did not store";
  }
  const bool output_closed = std::find(c.closed.begin(), c.closed.end(), 1) != c.closed.end();
  if (output_closed) {
    EXPECT_EQ(result.output, "");
  } else {
    EXPECT_NE(result.output.find("Skriver in."), std::string::npos);
  }
}

INSTANTIATE_TEST_SUITE_P(StoryFiles, ClosedStreamTest, ::testing::ValuesIn(kClosedStreamCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A terminal for the keys and standard output closed: raw mode on the keys' terminal, the
// screen to nowhere, the story appended and nothing else.
TEST(ClosedOutputOnATerminalTest, AddsTheStoryAndNothingElse) {
  TempDir dir;
  dir.WriteFile("RIM.DAT", kOldStory);
  PtyOptions options = ProgramInTerminal(dir);
  options.child.closed_streams = {1};
  PtySession session(options);
  // The keys wait for raw mode, since RETURN typed before it would come through as a line feed.
  ASSERT_TRUE(session.WaitFor([&] { return (session.CurrentModes().c_lflag & ICANON) == 0; }));
  session.Send(kAddRhyme);
  const ExitStatus status = session.WaitExit();
  EXPECT_TRUE(status.ExitedWith(0)) << status;
  EXPECT_EQ(dir.ReadFile("RIM.DAT"), kOldStory + kNewStory);
  EXPECT_EQ(dir.FileNames(), std::vector<std::string>{"RIM.DAT"});
  EXPECT_EQ(DescribeModeDifferences(session.initial_modes(), session.CurrentModes()), "");
}

// The file is replaced while a story is typed, by the packer or by mv: the story is added to
// the file that the name names when it is written, and the file it replaced keeps what it held.
TEST(ReplacedWhileTypedTest, TheStoryGoesToTheFileNowUnderTheName) {
  struct Case {
    const char* what;
    std::function<void(const TempDir&)> replace;
    // A second name keeps the replaced file in sight; the packer writes a file with more
    // names than one in place, so it gets none.
    bool second_name;
  };
  const Case cases[] = {
      {"packer",
       [](const TempDir& dir) {
         dir.WriteFile("new.txt", "En ny historia\n%\nOch en till\n");
         RedirectedOptions pack;
         pack.child.argv = {kPacker, "-q", "new.txt", "DET_DU.DAT"};
         pack.child.working_dir = dir.path();
         const RedirectedResult result = RunRedirected(pack);
         ASSERT_TRUE(result.status.ExitedWith(0)) << result.status << result.errors;
       },
       false},
      {"mv",
       [](const TempDir& dir) {
         dir.WriteFile("other.DAT", kOtherStory);
         std::filesystem::rename(dir.PathOf("other.DAT"), dir.PathOf("DET_DU.DAT"));
       },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    dir.WriteFile("DET_DU.DAT", kOldStory);
    if (c.second_name) {
      std::filesystem::create_hard_link(dir.PathOf("DET_DU.DAT"), dir.PathOf("old.DAT"));
    }
    PtySession session(ProgramInTerminal(dir));
    ASSERT_TRUE(session.WaitFor([&] { return (session.CurrentModes().c_lflag & ICANON) == 0; }));
    const std::string lines = SevenLines();
    const size_t third_line_end = lines.find("rad 4");
    session.Send("61" + lines.substr(0, third_line_end));
    ASSERT_TRUE(session.WaitFor([&] {
      for (int row = 1; row <= 25; ++row) {
        if (session.RowText(row).find("rad 3") != std::string::npos) return true;
      }
      return false;
    }));
    c.replace(dir);
    const std::string replacement = dir.ReadFile("DET_DU.DAT").value_or("");
    ASSERT_NE(replacement, kOldStory);
    session.Send(lines.substr(third_line_end) + "\r00");
    const ExitStatus status = session.WaitExit();
    EXPECT_TRUE(status.ExitedWith(0)) << status;
    EXPECT_EQ(dir.ReadFile("DET_DU.DAT"), replacement + kNewStory);
    if (c.second_name) {
      EXPECT_EQ(dir.ReadFile("old.DAT"), kOldStory);
    }
  }
}

// Makes what stands under the name; an empty text when it was made, else why it cannot be.
using Make = std::function<std::string(const TempDir&, const std::string& path)>;

Make Fifo(mode_t mode) {
  return [mode](const TempDir&, const std::string& path) -> std::string {
    if (mkfifo(path.c_str(), mode) != 0 || chmod(path.c_str(), mode) != 0) return "no FIFO";
    return "";
  };
}

Make LinkTo(std::string target) {
  return [target](const TempDir&, const std::string& path) -> std::string {
    if (access(target.c_str(), F_OK) != 0) return target + " is missing";
    return symlink(target.c_str(), path.c_str()) == 0 ? "" : "no symbolic link";
  };
}

// A node for a block device the system has, read only by the test's keys.
std::string BlockDevice(const TempDir&, const std::string& path) {
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator("/sys/dev/block", ignored)) {
    const std::string numbers = entry.path().filename().string();  // "major:minor"
    const size_t colon = numbers.find(':');
    if (colon == std::string::npos) continue;
    const dev_t device =
        makedev(std::stoul(numbers.substr(0, colon)), std::stoul(numbers.substr(colon + 1)));
    if (mknod(path.c_str(), S_IFBLK | 0600, device) == 0) return "";
    return "no block device node can be made here";
  }
  return "no block device";
}

struct NotAFileCase {
  const char* name;
  Make make;
  std::string input;
  bool unprivileged = false;  // run as a user whom the FIFO's mode binds
};

void PrintTo(const NotAFileCase& c, std::ostream* out) { *out << c.name; }

const NotAFileCase kNotAFileCases[] = {
    {"FifoForReadingAndWriting", Fifo(0666), kAddToFirst},
    {"FifoForReadingOnly", Fifo(0444), "1", true},
    {"FifoForWritingOnly", Fifo(0222), "1", true},
    {"FifoForWritingOnlyWhenAdding", Fifo(0222), kAddToFirst, true},
    {"LinkToTheZeroDevice", LinkTo("/dev/zero"), kAddToFirst},
    {"LinkToTheNullDevice", LinkTo("/dev/null"), "1"},
    {"LinkToTheFullDevice", LinkTo("/dev/full"), kAddToFirst},
    {"BlockDevice", BlockDevice, "1"},
};

class NotAFileTest : public ::testing::TestWithParam<NotAFileCase> {};

TEST_P(NotAFileTest, IsRefusedAtOpeningAsAFolderIs) {
  const NotAFileCase& c = GetParam();
  TempDir dir;
  const std::string path = dir.PathOf("DET_DU.DAT");
  const std::string why_not = c.make(dir, path);
  if (!why_not.empty()) GTEST_SKIP() << why_not;
  RedirectedOptions options = ProgramRedirected(dir, c.input);
  if (c.unprivileged) {
    options.child.user = UnprivilegedUser();
    ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
  }
  const RedirectedResult result = RunRedirected(options);

  EXPECT_TRUE(result.status.ExitedWith(0)) << result.status << "\n" << result.errors;
  EXPECT_TRUE(StreamReports(result.output, kAccessError)) << Cp437ToUtf8(result.output);
  EXPECT_EQ(result.output.find("Historia:"), std::string::npos) << "no line may be asked for";
  EXPECT_EQ(result.output.find("Skriver in."), std::string::npos);
  struct stat status {};
  ASSERT_EQ(lstat(path.c_str(), &status), 0);
  EXPECT_FALSE(S_ISREG(status.st_mode)) << "replaced by a plain file";
  EXPECT_EQ(dir.FileNames(), std::vector<std::string>{"DET_DU.DAT"});
}

INSTANTIATE_TEST_SUITE_P(StoryFiles, NotAFileTest, ::testing::ValuesIn(kNotAFileCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Users keep collections elsewhere and link them: a link to a plain file is that file.
TEST(LinkedStoryFileTest, IsReadAndAddedToThroughTheLink) {
  TempDir dir;
  ASSERT_EQ(mkdir(dir.PathOf("samling").c_str(), 0755), 0);
  dir.WriteFile("samling/det_du", kOldStory);
  ASSERT_EQ(symlink("samling/det_du", dir.PathOf("DET_DU.DAT").c_str()), 0);
  const RedirectedResult result = RunRedirected(ProgramRedirected(dir, "1\r" + kAddToFirst));

  EXPECT_TRUE(result.status.ExitedWith(0)) << result.status << "\n" << result.errors;
  EXPECT_NE(result.output.find("En gammal historia"), std::string::npos);
  EXPECT_NE(result.output.find("Skriver in."), std::string::npos);
  EXPECT_EQ(dir.ReadFile("samling/det_du"), kOldStory + kNewStory);
  EXPECT_TRUE(std::filesystem::is_symlink(dir.PathOf("DET_DU.DAT")));
}

// A folder a group shares, set up as the manual page says: each member, with the usual umask,
// adds to the files whichever member's run created them.
TEST(GroupFolderTest, EveryMemberAddsToTheFilesAnotherMemberCreated) {
  if (geteuid() != 0) GTEST_SKIP() << "running as two users of one group needs root";
  constexpr gid_t kGroup = 65533;
  constexpr uid_t kMembers[] = {65534, 65533};
  TempDir dir;
  ASSERT_EQ(chown(dir.path().c_str(), 0, kGroup), 0);
  ASSERT_EQ(chmod(dir.path().c_str(), 02775), 0);

  for (const uid_t member : kMembers) {
    SCOPED_TRACE(::testing::Message() << "user " << member);
    RedirectedOptions options = ProgramRedirected(dir, kAddRhyme);
    options.child.user = member;
    options.child.group = kGroup;
    options.child.umask = 022;
    const RedirectedResult result = RunRedirected(options);
    EXPECT_TRUE(result.status.ExitedWith(0)) << result.status << "\n" << result.errors;
    EXPECT_FALSE(StreamReports(result.output, kAccessError));
  }
  EXPECT_EQ(dir.ReadFile("RIM.DAT"), kNewStory + kNewStory);
  struct stat status {};
  ASSERT_EQ(stat(dir.PathOf("RIM.DAT").c_str(), &status), 0);
  EXPECT_EQ(status.st_uid, kMembers[0]);
  EXPECT_EQ(status.st_gid, kGroup);
  EXPECT_EQ(status.st_mode & 07777, 0664u);
}

// A folder a group shares, as the manual page sets one up: one member (A) runs the program and
// the packer there; another (B) has put a link there to a private file of A's own.
class SharedFolderLinkTest : public ::testing::Test {
 protected:
  static constexpr gid_t kGroup = 65533;
  static constexpr uid_t kMemberA = 65534;
  static constexpr uid_t kMemberB = 65533;

  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "two members of one group need root";
    ASSERT_EQ(chown(dir_.path().c_str(), 0, kGroup), 0);
    ASSERT_EQ(chmod(dir_.path().c_str(), 02775), 0);
    ASSERT_EQ(mkdir(dir_.PathOf("home").c_str(), 0700), 0);
    ASSERT_EQ(chown(dir_.PathOf("home").c_str(), kMemberA, kMemberA), 0);
    dir_.WriteFile("home/notes", kOldStory);
    ASSERT_EQ(chown(dir_.PathOf("home/notes").c_str(), kMemberA, kMemberA), 0);
    ASSERT_EQ(chmod(dir_.PathOf("home/notes").c_str(), 0600), 0);
  }

  // `owner`'s link under `name` to A's private file.
  void LinkToNotes(const std::string& name, uid_t owner) {
    ASSERT_EQ(symlink(dir_.PathOf("home/notes").c_str(), dir_.PathOf(name).c_str()), 0);
    ASSERT_EQ(lchown(dir_.PathOf(name).c_str(), owner, kGroup), 0);
  }

  RedirectedOptions AsMemberA(RedirectedOptions options) const {
    options.child.user = kMemberA;
    options.child.group = kGroup;
    options.child.working_dir = dir_.path();
    return options;
  }

  // The link is still there, still B's, and A's file holds what it held.
  void ExpectLinkAndNotesAsTheyWere(const std::string& name) const {
    struct stat link {};
    ASSERT_EQ(lstat(dir_.PathOf(name).c_str(), &link), 0);
    EXPECT_TRUE(S_ISLNK(link.st_mode));
    EXPECT_EQ(link.st_uid, kMemberB);
    EXPECT_EQ(dir_.ReadFile("home/notes"), kOldStory) << "A's private file was written";
  }

  TempDir dir_;
};

// The program neither reads nor adds to a file through another member's link: it ends with its
// report, as for any file it cannot open. A's own link, and root's, lead where they point.
TEST_F(SharedFolderLinkTest, TheProgramFollowsOnlyTheUsersOwnAndRootsLinks) {
  struct Case {
    const char* what;
    uid_t owner;
    std::string input;
    bool followed;
  };
  const Case cases[] = {
      {"adding through B's link", kMemberB, kAddToFirst, false},
      {"reading through B's link", kMemberB, "1\r\r0", false},
      {"adding through A's own link", kMemberA, kAddToFirst, true},
      {"adding through root's link", 0, kAddToFirst, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(dir_.PathOf("DET_DU.DAT"));
    dir_.WriteFile("home/notes", kOldStory);
    LinkToNotes("DET_DU.DAT", c.owner);
    const RedirectedResult result = RunRedirected(AsMemberA(ProgramRedirected(dir_, c.input)));
    EXPECT_TRUE(result.status.ExitedWith(0)) << result.status << "\n" << result.errors;
    EXPECT_EQ(dir_.FileNames(), (std::vector<std::string>{"DET_DU.DAT", "home"}));
    if (c.followed) {
      EXPECT_FALSE(StreamReports(result.output, kAccessError)) << Cp437ToUtf8(result.output);
      EXPECT_EQ(dir_.ReadFile("home/notes"), kOldStory + kNewStory);
      continue;
    }
    EXPECT_TRUE(StreamReports(result.output, kAccessError)) << Cp437ToUtf8(result.output);
    EXPECT_EQ(result.output.find("Historia:"), std::string::npos) << "no line may be asked for";
    EXPECT_EQ(result.output.find("Skriver in."), std::string::npos);
    ExpectLinkAndNotesAsTheyWere("DET_DU.DAT");
  }
}

// --story, --find and --list name the file behind B's link and go on with the others.
TEST_F(SharedFolderLinkTest, TheStoryCommandsNameAnotherMembersLinkAndPassOverIt) {
  LinkToNotes("DET_DU.DAT", kMemberB);
  dir_.WriteFile("RIM.DAT", StoredStory({"Ett rim om en katt"}));
  const std::string refused = "fnissare: DET_DU.DAT: Permission denied\n";
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string output;  // a part of it
  };
  const Case cases[] = {
      {{"--story"}, 0, "Ett rim om en katt"},
      {{"--find", "katt"}, 0, "Ett rim om en katt"},
      {{"--list"}, 0, "4  RIM.DAT       Rim                      1  100 %"},
      {{"--story", "1"}, 1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.front() + (c.args.size() > 1 ? " " + c.args[1] : ""));
    RedirectedOptions options;
    options.child.argv = {FNISSARE_EXE};
    options.child.argv.insert(options.child.argv.end(), c.args.begin(), c.args.end());
    options.child.env = {{"LC_ALL", "C.UTF-8"}};
    const RedirectedResult result = RunRedirected(AsMemberA(options));
    EXPECT_TRUE(result.status.ExitedWith(c.status)) << result.status << "\n" << result.errors;
    EXPECT_NE(result.output.find(c.output), std::string::npos) << result.output;
    EXPECT_EQ(result.errors.find(refused), 0u) << result.errors;
    EXPECT_EQ(result.output.find("En gammal historia"), std::string::npos) << "A's file was read";
    ExpectLinkAndNotesAsTheyWere("DET_DU.DAT");
  }
}

// The packer takes no link of B's as its output, whichever way it packs.
TEST_F(SharedFolderLinkTest, ThePackerRefusesAnotherMembersLinkAsItsOutput) {
  LinkToNotes("DET_DU.DAT", kMemberB);
  dir_.WriteFile("in.txt", "En ny historia\n");
  dir_.WriteFile("RIM.DAT", kOtherStory);
  const std::vector<std::string> names = dir_.FileNames();
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"in.txt", "DET_DU.DAT"},
        std::vector<std::string>{"--unpack", "RIM.DAT", "DET_DU.DAT"}}) {
    SCOPED_TRACE(args.front());
    RedirectedOptions options;
    options.child.argv = {kPacker};
    options.child.argv.insert(options.child.argv.end(), args.begin(), args.end());
    const RedirectedResult result = RunRedirected(AsMemberA(options));
    EXPECT_TRUE(result.status.ExitedWith(1)) << result.status;
    EXPECT_EQ(result.errors,
              "fnissare-pack: DET_DU.DAT: a link another user made in a folder others may write; "
              "not followed\n");
    ExpectLinkAndNotesAsTheyWere("DET_DU.DAT");
    EXPECT_EQ(dir_.FileNames(), names) << "a temporary file was left";
  }
}

// Links that lead round in a circle lead to no file: the packer writes none, and they stay.
TEST(LinkLoopTest, ThePackerSaysSoAndLeavesTheLinks) {
  TempDir dir;
  dir.WriteFile("in.txt", "En historia\n");
  dir.WriteFile("RIM.DAT", kOtherStory);
  ASSERT_EQ(symlink("b", dir.PathOf("a").c_str()), 0);
  ASSERT_EQ(symlink("a", dir.PathOf("b").c_str()), 0);
  ASSERT_EQ(symlink("self", dir.PathOf("self").c_str()), 0);
  const std::vector<std::string> names = dir.FileNames();
  for (const char* output : {"a", "b", "self"}) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"in.txt", output},
          std::vector<std::string>{"--unpack", "RIM.DAT", output}}) {
      SCOPED_TRACE(args.front() + " to " + output);
      RedirectedOptions options;
      options.child.argv = {kPacker};
      options.child.argv.insert(options.child.argv.end(), args.begin(), args.end());
      options.child.working_dir = dir.path();
      const RedirectedResult result = RunRedirected(options);
      EXPECT_TRUE(result.status.ExitedWith(1)) << result.status;
      EXPECT_EQ(result.errors, std::string("fnissare-pack: ") + output +
                                   ": cannot write: Too many levels of symbolic links\n");
      EXPECT_EQ(dir.FileNames(), names);
      EXPECT_EQ(std::filesystem::read_symlink(dir.PathOf("a")), "b");
      EXPECT_EQ(std::filesystem::read_symlink(dir.PathOf("b")), "a");
      EXPECT_EQ(std::filesystem::read_symlink(dir.PathOf("self")), "self");
    }
  }
}

struct FullMediumCase {
  const char* name;
  std::string before;
  rlim_t room;  // the largest file the medium lets the program have
};

void PrintTo(const FullMediumCase& c, std::ostream* out) { *out << c.name; }

const FullMediumCase kFullMediumCases[] = {
    {"PartOfTheThirdRecordFits", kOldStory + kOtherStory, 2 * kStoredStorySize + 736},
    {"OneByteFits", kOldStory + kOtherStory, 2 * kStoredStorySize + 1},
    {"NothingFits", kOldStory + kOtherStory, 2 * kStoredStorySize},
    {"PartOfTheFirstRecordFits", "", 1000},
};

class FullMediumTest : public ::testing::TestWithParam<FullMediumCase> {};

TEST_P(FullMediumTest, ReportsDiskFullAndLeavesOnlyTheWholeRecords) {
  const FullMediumCase& c = GetParam();
  TempDir dir;
  dir.WriteFile("RIM.DAT", c.before);
  RedirectedOptions options = ProgramRedirected(dir, kAddRhyme);
  options.child.file_size_limit = c.room;
  const RedirectedResult result = RunRedirected(options);

  EXPECT_TRUE(result.status.ExitedWith(0)) << result.status << "\n" << result.errors;
  EXPECT_TRUE(StreamReports(result.output, kDiskFull)) << Cp437ToUtf8(result.output);
  EXPECT_EQ(dir.ReadFile("RIM.DAT"), c.before);
}

INSTANTIATE_TEST_SUITE_P(StoryFiles, FullMediumTest, ::testing::ValuesIn(kFullMediumCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace fnissare::e2e
