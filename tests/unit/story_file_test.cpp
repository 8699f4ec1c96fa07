#include "storage/story_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "file_size_limit.h"
#include "runtime/program_end.h"
#include "storage/story_reader.h"

namespace fnissare {
namespace {

constexpr char kName[] = "DET_DU.DAT";

// How an action ends the program; none when it does not.
template <typename Action>
std::optional<ProgramEnd> EndOf(Action&& action) {
  // Only ProgramEnd is caught; any other exception goes on to the test framework and fails the
  // test there.
  try {
    action();
  } catch (const ProgramEnd& end) {
    return end;
  }
  return std::nullopt;
}

// The failure an action ends the program with; 0 when it does not end it.
template <typename Action>
int FailureOf(Action&& action) {
  // An end for another reason, such as a Break, fails the test through the EXPECT, yet its number
  // is still returned so that the caller can go on.
  const std::optional<ProgramEnd> end = EndOf(action);
  if (!end) return 0;
  EXPECT_EQ(end->reason, EndReason::kFailure);
  return end->number;
}

StoryRecord RecordOf(char fill) {
  StoryRecord record;
  record.bytes.fill(fill);
  return record;
}

std::string Bytes(const StoryRecord& record) {
  return std::string(record.bytes.begin(), record.bytes.end());
}

// Bytes that are not one repeated value, so a shifted or partial record shows.
std::string Pattern(size_t length, int seed) {
  // 7 is odd, so the values repeat only after 256 bytes, and neighbouring records differ: with
  // seed 1 the first record begins with 31 and the second with (11760 + 31) % 256, which is 15.
  std::string bytes(length, '\0');
  for (size_t i = 0; i < length; ++i) bytes[i] = static_cast<char>((i * 7 + seed * 31) % 256);
  return bytes;
}

std::string ReadFile(const std::string& path) {
  // A missing file reads as an empty string here, so a test that must tell the two apart has to
  // check for the file itself.
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteFile(const std::string& path, const std::string& bytes) {
  // Opening truncates whatever is there but keeps the same file, and it follows a link. The
  // temporary stream is closed at the end of the statement, so the bytes are on hand for the next
  // line.
  std::ofstream(path, std::ios::binary) << bytes;
}

std::vector<std::string> DirectoryNames() {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(".")) {
    names.push_back(entry.path().filename().string());
  }
  return names;
}

bool SetImmutable(const std::string& path, bool on) {
  // Opened for reading because an immutable file refuses to be opened for writing, even when the
  // flag is about to be taken off.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  int flags = 0;
  // The flags are read first and written back with one bit changed, so the file's other flags
  // survive. False means that the file system has no such flags or that this user may not set
  // them.
  bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  if (done) {
    flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
    done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  }
  ::close(fd);
  return done;
}

// Every test works in a fresh directory of its own; StoryFile resolves bare names against it.
class StoryFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Kept as a descriptor rather than a path: TearDown can return with fchdir even after a test
    // has removed the directory it stood in.
    old_cwd_ = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(old_cwd_, 0);
    char path[] = "/tmp/story_file_test.XXXXXX";
    ASSERT_NE(::mkdtemp(path), nullptr);
    dir_ = path;
    ASSERT_EQ(::chdir(dir_.c_str()), 0);
  }

  void TearDown() override {
    // Leaves the directory before deleting it. Each step copes with a SetUp that stopped halfway:
    // old_cwd_ is then still -1 or dir_ still empty.
    if (old_cwd_ >= 0) {
      EXPECT_EQ(::fchdir(old_cwd_), 0);
      ::close(old_cwd_);
    }
    if (dir_.empty()) return;
    std::error_code ignored;
    // An immutable file cannot be deleted, not even by root, so the flag goes first. Links are
    // passed over, because opening one would reach a file that may lie outside the directory.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir_, ignored)) {
      if (entry.is_regular_file(ignored) && !entry.is_symlink(ignored)) {
        SetImmutable(entry.path(), false);
      }
    }
    std::filesystem::remove_all(dir_, ignored);
  }

  // Opens, counts, reads and closes the way the viewer does; returns every record read.
  std::vector<StoryRecord> ReadAll(const char* name) {
    StoryFile file;
    file.open(name);
    // The count covers whole records, so a partial one at the end is not returned. Record numbers
    // start at 1, hence i + 1.
    std::vector<StoryRecord> records(file.recordCount());
    for (size_t i = 0; i < records.size(); ++i) file.readRecord(i + 1, records[i]);
    file.close();
    return records;
  }

  int old_cwd_ = -1;
  std::string dir_;
};

TEST_F(StoryFileTest, OpeningMissingFileCreatesItEmpty) {
  // A fixed umask makes the expected mode certain: 0666 without 022 is 0644. The old one is put
  // back before any check that could leave the test.
  const mode_t old_mask = ::umask(022);
  StoryFile file;
  file.open(kName);
  ::umask(old_mask);
  EXPECT_TRUE(file.isOpen());
  EXPECT_EQ(file.access(), FileAccess::kReadWrite);
  EXPECT_EQ(file.recordCount(), 0);
  file.close();

  struct stat status {};
  // lstat does not follow links, so this looks at what was made under the name itself.
  ASSERT_EQ(::lstat(kName, &status), 0);
  EXPECT_TRUE(S_ISREG(status.st_mode));
  EXPECT_EQ(status.st_size, 0);
  EXPECT_EQ(status.st_mode & 0777, 0644u);
}

// A folder a group shares (setgid, group-writable) gets new files the whole group can append
// to, whatever the creator's umask; any other folder leaves the umask's mode alone.
TEST_F(StoryFileTest, FileCreatedInAGroupFolderIsTheGroupsToWrite) {
  struct Case {
    mode_t folder;
    mode_t mask;
    mode_t expected;
  };
  // Where the folder is both setgid and group-writable, the group gets read and write on top of
  // what the umask leaves: 022 leaves 0644, which becomes 0664, and 077 leaves 0600, which becomes
  // 0660. The folder with mode 02755 has setgid but no group write, so its file stays at 0644.
  const Case cases[] = {
      {02775, 022, 0664}, {02770, 077, 0660}, {02775, 002, 0664},
      {0775, 022, 0644},  {02755, 022, 0644}, {0700, 077, 0600},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << std::oct << "folder " << c.folder << " umask " << c.mask);
    ASSERT_EQ(::chmod(".", c.folder), 0);
    struct stat folder {};
    ASSERT_EQ(::stat(".", &folder), 0);
    // chmod can succeed and still drop the setgid bit, so the mode is read back before the test
    // relies on it.
    if ((folder.st_mode & 07777) != c.folder) GTEST_SKIP() << "this file system keeps no setgid";

    const mode_t old_mask = ::umask(c.mask);
    StoryFile file;
    file.open(kName);
    ::umask(old_mask);
    file.close();
    struct stat status {};
    ASSERT_EQ(::stat(kName, &status), 0);
    EXPECT_EQ(status.st_mode & 07777, c.expected);
    ASSERT_EQ(::unlink(kName), 0);
  }
}

TEST_F(StoryFileTest, ViewingLeavesFileUnchanged) {
  // Two records and 17 bytes more: the tail must neither count as a record nor be trimmed by
  // viewing.
  const std::string content = Pattern(2 * kRecordLength + 17, 1);
  WriteFile(kName, content);

  const std::vector<StoryRecord> records = ReadAll(kName);
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(Bytes(records[0]), content.substr(0, kRecordLength));
  EXPECT_EQ(Bytes(records[1]), content.substr(kRecordLength, kRecordLength));
  EXPECT_EQ(ReadFile(kName), content);
}

TEST_F(StoryFileTest, ReadingPastTheEndGivesZeros) {
  const std::string content = Pattern(kRecordLength + 100, 2);
  WriteFile(kName, content);
  StoryFile file;
  file.open(kName);

  // Filled with FF beforehand, so a byte that readRecord leaves alone cannot pass for one of the
  // zeros. Record 2 has 100 bytes in the file and 1580 zeros after them.
  StoryRecord record = RecordOf('\xFF');
  file.readRecord(2, record);
  EXPECT_EQ(Bytes(record), content.substr(kRecordLength) + std::string(kRecordLength - 100, '\0'));

  record = RecordOf('\xFF');
  file.readRecord(3, record);
  EXPECT_EQ(Bytes(record), std::string(kRecordLength, '\0'));

  record = RecordOf('\xFF');
  // Even the highest valid number reads as zeros, and reading there must not lengthen the file, as
  // the last line checks.
  file.readRecord(kLastRecordNumber, record);
  EXPECT_EQ(Bytes(record), std::string(kRecordLength, '\0'));
  file.close();
  EXPECT_EQ(ReadFile(kName), content);
}

// A run of records reads as each of them read alone: past the end as 0x00 bytes, and only up
// to the last record number.
TEST_F(StoryFileTest, ARunReadsAsItsRecordsOneByOne) {
  const std::string content = Pattern(3 * kRecordLength + 100, 5);
  WriteFile(kName, content);
  const auto expected = [&content](int64_t n) {
    const size_t at = static_cast<size_t>(n - 1) * kRecordLength;
    std::string record = at < content.size() ? content.substr(at, kRecordLength) : "";
    record.resize(kRecordLength, '\0');
    return record;
  };
  struct Case {
    int64_t first;
    size_t asked;
    size_t given;
  };
  const Case cases[] = {{1, 1, 1}, {1, 6, 6}, {2, 3, 3}, {4, 2, 2}, {kLastRecordNumber - 1, 4, 2}};
  StoryFile file;
  file.open(kName);
  for (const Case& test : cases) {
    SCOPED_TRACE(test.first);
    std::vector<StoryRecord> run(test.asked, RecordOf('\xFF'));
    ASSERT_EQ(file.readRecords(test.first, run), test.given);
    for (size_t i = 0; i < test.asked; ++i) {
      const int64_t n = test.first + static_cast<int64_t>(i);
      EXPECT_EQ(Bytes(run[i]), i < test.given ? expected(n) : Bytes(RecordOf('\xFF'))) << n;
    }
  }
  std::vector<StoryRecord> run(2);
  EXPECT_EQ(FailureOf([&] { file.readRecords(0, run); }), kBadRecordNumber);
  file.close();
  EXPECT_EQ(ReadFile(kName), content);
}

// The entry screen's append, both ways: after the whole records, over any partial one.
TEST_F(StoryFileTest, AppendingPlacesRecordAfterWholeRecords) {
  // Gives 0, 0, 1, 1 and 3 whole records. At 1679 bytes the story overwrites the whole partial
  // record and the file grows by one byte; at 1681 the odd byte gives way to the story.
  const size_t lengths[] = {0, kRecordLength - 1, kRecordLength, kRecordLength + 1,
                            3 * kRecordLength};
  const StoryRecord story = RecordOf('N');
  for (const size_t length : lengths) {
    SCOPED_TRACE(length);
    const std::string before = Pattern(length, 3);
    const size_t whole = length / kRecordLength;
    const std::string expected = before.substr(0, whole * kRecordLength) + Bytes(story);

    WriteFile("RIM.DAT", before);
    StoryFile file;
    file.open("RIM.DAT");
    EXPECT_EQ(file.recordCount(), static_cast<int64_t>(whole));
    EXPECT_EQ(file.appendRecord(story), static_cast<int64_t>(whole + 1));
    EXPECT_EQ(file.recordCount(), static_cast<int64_t>(whole + 1));
    file.close();
    EXPECT_EQ(ReadFile("RIM.DAT"), expected);

    // The same story through writeRecord, with the number worked out by the caller, must leave the
    // same bytes as appendRecord, which finds the place itself.
    WriteFile(kName, before);
    file.open(kName);
    file.writeRecord(file.recordCount() + 1, story);
    file.close();
    EXPECT_EQ(ReadFile(kName), expected);
  }
}

TEST_F(StoryFileTest, EveryByteValueRoundTrips) {
  StoryRecord written;
  for (int i = 0; i < kRecordLength; ++i) written.bytes[i] = static_cast<char>(i % 256);
  // Bytes that text handling would treat specially: 1A ends a text file under DOS, CR and LF form
  // a line end, and a NUL in last place would vanish if the record were handled as a C string.
  written.bytes[5] = '\x1A';
  written.bytes[6] = '\r';
  written.bytes[7] = '\n';
  written.bytes[kRecordLength - 1] = '\0';
  StoryFile file;
  file.open(kName);
  file.writeRecord(1, written);
  file.writeRecord(2, RecordOf('\x1A'));
  file.close();

  EXPECT_EQ(ReadFile(kName), Bytes(written) + Bytes(RecordOf('\x1A')));
  const std::vector<StoryRecord> records = ReadAll(kName);
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0], written);
  EXPECT_EQ(records[1], RecordOf('\x1A'));
}

TEST_F(StoryFileTest, RecordNumbersOutsideThirtyTwoBitPositionsAreBad) {
  WriteFile(kName, Pattern(kRecordLength, 4));
  // The two extremes would overflow 64 bits if a position were computed from them before the range
  // check.
  const int64_t bad_numbers[] = {0, -1, kLastRecordNumber + 1, INT64_MAX, INT64_MIN};
  StoryFile file;
  file.open(kName);
  for (const int64_t n : bad_numbers) {
    SCOPED_TRACE(n);
    StoryRecord record;
    EXPECT_EQ(FailureOf([&] { file.readRecord(n, record); }), kBadRecordNumber);
    EXPECT_EQ(FailureOf([&] { file.writeRecord(n, record); }), kBadRecordNumber);
  }
  EXPECT_EQ(ReadFile(kName), Pattern(kRecordLength, 4));

  // The failure is placed at the caller's line, or where the caller says.
  StoryRecord record;
  int line = 0;
  std::optional<ProgramEnd> end = EndOf([&] {
    // The call has to stay on the line directly below this one, or the recorded line no longer
    // matches the place of the failure.
    line = __LINE__ + 1;
    file.readRecord(0, record);
  });
  ASSERT_TRUE(end);
  EXPECT_EQ(end->place.unit, FailurePlace::At(SourceSite::current()).unit);
  EXPECT_EQ(end->place.line, line);
  // Passed explicitly, this site replaces the default one, so the failure is placed here and not
  // on the line of the call.
  const SourceSite there = SourceSite::current();
  end = EndOf([&] { file.writeRecord(0, record, there); });
  ASSERT_TRUE(end);
  EXPECT_EQ(end->place, FailurePlace::At(there));
}

TEST_F(StoryFileTest, DirectoryBearingTheNameCannotBeOpened) {
  ASSERT_EQ(::mkdir("RIM.DAT", 0777), 0);
  StoryFile file;
  EXPECT_EQ(FailureOf([&] { file.open("RIM.DAT"); }), kPathFileAccessError);
  EXPECT_FALSE(file.isOpen());
}

TEST_F(StoryFileTest, VanishedCurrentDirectoryIsPathNotFound) {
  ASSERT_EQ(::mkdir("gone", 0777), 0);
  ASSERT_EQ(::chdir("gone"), 0);
  // Removed by its full path while it is still the current directory. A bare name then resolves to
  // nothing, and even creating the file fails.
  ASSERT_EQ(::rmdir((dir_ + "/gone").c_str()), 0);
  StoryFile file;
  EXPECT_EQ(FailureOf([&] { file.open(kName); }), kPathNotFound);
  EXPECT_FALSE(file.isOpen());
}

TEST_F(StoryFileTest, CloseWithNothingOpenDoesNothing) {
  StoryFile file;
  file.close();
  EXPECT_FALSE(file.isOpen());
  file.open(kName);
  file.close();
  // The second close finds nothing open and must not fail either.
  file.close();
  EXPECT_FALSE(file.isOpen());
  // A closed StoryFile answers with the path/file error, not with the kBadRecordNumber that EBADF
  // gives for counting in the table at the end.
  EXPECT_EQ(FailureOf([&] { file.recordCount(); }), kPathFileAccessError);
}

// A record the medium takes only part of, or none of: "Disk full", the file closed, and the
// file as long as before the write, so it holds whole records only.
TEST_F(StoryFileTest, FullMediumEndsWithDiskFullAndLeavesNoPartOfTheRecord) {
  struct Case {
    const char* name;
    size_t length;  // of the file before the write
    rlim_t room;    // the largest file the medium lets us have
  };
  // The fourth case starts with 1780 bytes, so the record begins at 1680 and 500 bytes of it fit
  // below the limit of 2180. The file must then return to 1780 bytes, not to 1680.
  const Case cases[] = {
      {"part of the record fits", 2 * kRecordLength, 2 * kRecordLength + 736},
      {"one byte of it fits", 2 * kRecordLength, 2 * kRecordLength + 1},
      {"nothing fits", 2 * kRecordLength, 2 * kRecordLength},
      {"after a partial record, part fits", kRecordLength + 100, kRecordLength + 500},
      {"an empty file, part fits", 0, 1000},
  };
  for (const Case& c : cases) {
    for (const bool append : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (append ? ", appending" : ", writing"));
      const std::string before = Pattern(c.length, 3);
      WriteFile(kName, before);
      {
        // The block ends the life of both the limit and the file before the checks, and before the
        // next round writes its starting file.
        testing::FileSizeLimit limit(c.room);
        StoryFile file;
        file.open(kName);
        const int64_t count = file.recordCount();
        EXPECT_EQ(FailureOf([&] {
                    if (append) {
                      file.appendRecord(RecordOf('x'));
                    } else {
                      file.writeRecord(count + 1, RecordOf('x'));
                    }
                  }),
                  kDiskFull);
        EXPECT_FALSE(file.isOpen());
      }
      const std::string after = ReadFile(kName);
      ASSERT_EQ(after.size(), before.size());
      // Just the whole records are compared. A partial record at the end may already have been
      // overwritten when the write failed; its length is restored, but its bytes are not promised.
      const size_t whole = before.size() / kRecordLength * kRecordLength;
      EXPECT_EQ(after.substr(0, whole), before.substr(0, whole));
    }
  }
}

// Anything but a plain file under the name is refused at opening, as a folder is, and nothing
// of it is read or written; a link to a plain file is used as the file.
TEST_F(StoryFileTest, OnlyPlainFilesAreStoryFiles) {
  struct Case {
    const char* name;
    std::function<bool()> make;  // false: cannot be made here
  };
  const Case refused[] = {
      {"a link to /dev/null", [] { return ::symlink("/dev/null", kName) == 0; }},
      {"a link to /dev/zero", [] { return ::symlink("/dev/zero", kName) == 0; }},
      {"a link to /dev/full", [] { return ::symlink("/dev/full", kName) == 0; }},
      {"a FIFO", [] { return ::mkfifo(kName, 0666) == 0; }},
      {"a link to a folder",
       [] { return ::mkdir("folder", 0755) == 0 && ::symlink("folder", kName) == 0; }},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(c.name);
    // Removes the link, FIFO or other thing the previous case left under the name, without
    // following a link to its target.
    std::filesystem::remove_all(kName);
    ASSERT_TRUE(c.make());
    StoryFile file;
    EXPECT_EQ(FailureOf([&] { file.open(kName); }), kPathFileAccessError);
    EXPECT_FALSE(file.isOpen());
  }

  std::filesystem::remove_all(kName);
  ASSERT_EQ(::mkdir("elsewhere", 0755), 0);
  const std::string stories = Pattern(kRecordLength, 9);
  WriteFile("elsewhere/stories", stories);
  ASSERT_EQ(::symlink("elsewhere/stories", kName), 0);
  StoryFile file;
  file.open(kName);
  ASSERT_EQ(file.recordCount(), 1);
  StoryRecord record;
  file.readRecord(1, record);
  EXPECT_EQ(Bytes(record), stories);
  // The append has to write through the link: the target grows to two records, and the name is
  // still a link afterwards, not a new file in its place.
  EXPECT_EQ(file.appendRecord(RecordOf('n')), 2);
  file.close();
  EXPECT_EQ(ReadFile("elsewhere/stories"), stories + Bytes(RecordOf('n')));
  EXPECT_TRUE(std::filesystem::is_symlink(kName));
}

// A FIFO nobody reads, or one this user may only read or only write, never holds the program
// in opening it.
TEST_F(StoryFileTest, FifoThatCanBeOpenedOneWayOnlyDoesNotBlock) {
  ASSERT_EQ(::chmod(".", 0755), 0);  // the other user must reach the name
  for (const mode_t mode : {0444, 0222}) {
    SCOPED_TRACE(mode);
    std::filesystem::remove_all(kName);
    ASSERT_EQ(::mkfifo(kName, mode), 0);
    // mkfifo's mode is cut by the umask, so chmod sets the exact one.
    ASSERT_EQ(::chmod(kName, mode), 0);
    // Opening happens in a child, which can be killed if it blocks; in this process a blocked open
    // would hang the whole run.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child exits with 0 for the expected refusal, 1 for any other outcome and 2 if it cannot
    // become an ordinary user. The group is changed before the user, because afterwards the right
    // to change it is gone. _exit keeps the child from running the test framework's own ending.
    if (child == 0) {
      // Modes bind only a user who is no administrator.
      if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(2);
      StoryFile file;
      ::_exit(FailureOf([&] { file.open(kName); }) == kPathFileAccessError ? 0 : 1);
    }
    int status = 0;
    bool ended = false;
    // 1000 rounds of 10 ms allow about ten seconds. With WNOHANG, waitpid returns 0 while the
    // child is still running and its pid once it has ended.
    for (int i = 0; i < 1000 && !ended; ++i) {
      ended = ::waitpid(child, &status, WNOHANG) == child;
      if (!ended) ::usleep(10000);
    }
    // The child is killed and also waited for, so that it does not outlive the failed test.
    if (!ended) {
      ::kill(child, SIGKILL);
      ::waitpid(child, &status, 0);
    }
    ASSERT_TRUE(ended) << "opening blocks";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
}

// A story file never takes the number of standard input, output or error, even when one of
// them is closed: the screen's bytes must not land in it. Nor does a file only read.
TEST_F(StoryFileTest, NeverOpenedAsAStandardStream) {
  const std::string stories = Pattern(kRecordLength, 4);
  WriteFile(kName, stories);
  for (const int closed : {0, 1, 2}) {
    SCOPED_TRACE(closed);
    // Closing a standard stream in a child leaves the streams of the test run alone.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(closed);
      // open hands out the lowest free number, which is now the closed one. Both the story file
      // and the reader stay open until the exit, so the check of that number covers the two of
      // them together.
      StoryFile file;
      file.open(kName);
      StoryReader reader;
      StoryRecord record;
      const bool read = reader.open(kName) == StoryReader::Opened::kOpen &&
                        reader.readRecord(1, record) && Bytes(record) == stories;
      // What goes to the closed number must not reach the file.
      [[maybe_unused]] const ssize_t n = ::write(closed, "screen", 6);
      ::_exit(read && ::fcntl(closed, F_GETFD) < 0 && errno == EBADF ? 0 : 1);
    }
    // The exit status is 0 only if the record was read correctly and the closed number is still
    // unused, so that fcntl fails with EBADF.
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(ReadFile(kName), stories);
  }
}

// A file nobody may write to (immutable for root, which ignores modes) is still shown, and
// only adding to it fails.
TEST_F(StoryFileTest, ReadOnlyFileIsViewedButNotWritten) {
  const std::string content = Pattern(2 * kRecordLength, 5);
  WriteFile(kName, content);
  const bool read_only = ::geteuid() == 0 ? SetImmutable(kName, true) : ::chmod(kName, 0444) == 0;
  if (!read_only) GTEST_SKIP() << "cannot make a file read-only here";

  StoryFile file;
  // Opening for reading and writing is refused here, so this succeeds only if the file is then
  // opened for reading alone.
  file.open(kName);
  EXPECT_EQ(file.access(), FileAccess::kReadOnly);
  ASSERT_EQ(file.recordCount(), 2);
  StoryRecord record;
  file.readRecord(2, record);
  EXPECT_EQ(Bytes(record), content.substr(kRecordLength));
  EXPECT_EQ(FailureOf([&] { file.writeRecord(3, record); }), kPathFileAccessError);
  EXPECT_FALSE(file.isOpen());

  // The failed write closed the file, so it is opened anew to try the append as well.
  file.open(kName);
  EXPECT_EQ(FailureOf([&] { file.appendRecord(record); }), kPathFileAccessError);
  EXPECT_EQ(ReadFile(kName), content);
}

TEST_F(StoryFileTest, CodePageNamesBecomeUtf8Names) {
  // The names are in code page 437, where 8E is Ä and 8F is Å. The literal is split because C is a
  // hex digit and would otherwise be read as part of the escape.
  const std::string frackisa =
      "FR\x8E"
      "CKISA.DAT";
  const std::string daliga =
      "D\x8F"
      "LIGA.DAT";
  for (const std::string& name : {frackisa, daliga}) {
    StoryFile file;
    file.open(name);
    // The second byte of the name fills the record, so the two files differ: 'R' in the first and
    // 8F in the second. The check at the end of the test looks for that 'R'.
    file.appendRecord(RecordOf(name[1]));
    file.close();
  }
  const std::vector<std::string> names = DirectoryNames();
  EXPECT_EQ(std::set<std::string>(names.begin(), names.end()), (std::set<std::string>{"FR\xC3\x84"
                                                                                      "CKISA.DAT",
                                                                                      "D\xC3\x85"
                                                                                      "LIGA.DAT"}));
  // The same name finds the story again.
  const std::vector<StoryRecord> records = ReadAll(frackisa.c_str());
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0], RecordOf('R'));
}

TEST_F(StoryFileTest, NamesThatAreNotBareFileNamesAreRefused) {
  ASSERT_EQ(::mkdir("sub", 0777), 0);
  // The last name needs its length of 8 spelled out; built from the literal alone, the string
  // would stop at the NUL and become the valid name "RIM".
  const std::string names[] = {
      "", ".", "..", "sub/RIM.DAT", "/tmp/RIM.DAT", "../RIM.DAT", std::string("RIM\0.DAT", 8)};
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    EXPECT_EQ(HostFileName(name), std::nullopt);
    StoryFile file;
    EXPECT_EQ(FailureOf([&] { file.open(name); }), kPathFileAccessError);
    EXPECT_FALSE(file.isOpen());
  }
  // None of the refused names may have created anything, neither here nor in "sub".
  EXPECT_EQ(DirectoryNames(), std::vector<std::string>{"sub"});
  EXPECT_TRUE(std::filesystem::is_empty("sub"));
  EXPECT_EQ(HostFileName("DET_DU.DAT"), "DET_DU.DAT");
  EXPECT_EQ(HostFileName("FNISSARE.INF"), "FNISSARE.INF");
}

// Two copies that both counted the file before anyone appended: each story must still land
// after every other, none overwriting another.
TEST_F(StoryFileTest, CopiesAppendingAtOnceKeepEveryStory) {
  constexpr int kCopies = 2;
  const int held = ::open("RIM.DAT", O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  ASSERT_GE(held, 0);
  // With start and length left at 0 the lock covers the file to its end, however far it grows. It
  // belongs to this process and is not inherited by the children. Closing any descriptor of the
  // file in this process would drop it, so nothing here may open and close RIM.DAT before the
  // unlock.
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  ASSERT_EQ(::fcntl(held, F_SETLK, &lock), 0);

  // Through "ready" each child reports that it has counted. Closing "go" releases them together,
  // since their reads then meet the end of the pipe.
  int ready[2];
  int go[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(go), 0);
  std::vector<pid_t> children;
  for (int copy = 0; copy < kCopies; ++copy) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    // The child first closes its own writing end of "go"; otherwise its read would never see the
    // end. Exit status 3 means the file was not empty, 4 a failed pipe, and 10 or more a program
    // failure, cut to two digits to fit an exit status.
    if (pid == 0) {
      ::close(ready[0]);
      ::close(go[1]);
      int status = 0;
      try {
        StoryFile file;
        file.open("RIM.DAT");
        if (file.recordCount() != 0) status = 3;
        char byte = 'r';
        if (::write(ready[1], &byte, 1) != 1) status = 4;
        while (::read(go[0], &byte, 1) > 0) {
        }
        file.appendRecord(RecordOf(static_cast<char>('A' + copy)));
        file.close();
      } catch (const ProgramEnd& end) {
        status = 10 + end.number % 100;
      }
      ::_exit(status);
    }
    children.push_back(pid);
  }
  ::close(ready[1]);
  ::close(go[0]);
  // This process has closed its writing end of "ready", so if a child dies early the read returns
  // 0 and the test fails instead of waiting for ever.
  for (int copy = 0; copy < kCopies; ++copy) {
    char byte;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
  }
  ::close(ready[0]);
  ::close(go[1]);  // every copy appends now, and waits for the lock held here

  const std::string first = Bytes(RecordOf('P'));
  // Written after both children counted zero records. An append that trusted the old count would
  // go to record 1 and destroy this one; counted again under the lock, the stories become records
  // 2 and 3.
  ASSERT_EQ(::pwrite(held, first.data(), first.size(), 0), static_cast<ssize_t>(first.size()));
  lock.l_type = F_UNLCK;
  ASSERT_EQ(::fcntl(held, F_SETLK, &lock), 0);
  ::close(held);
  for (const pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
  }

  const std::vector<StoryRecord> records = ReadAll("RIM.DAT");
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(ReadFile("RIM.DAT").size(), 3u * kRecordLength);
  EXPECT_EQ(records[0], RecordOf('P'));
  // Whichever child gets the lock first comes first, so the two are compared as a set.
  std::set<std::string> appended{Bytes(records[1]), Bytes(records[2])};
  EXPECT_EQ(appended, (std::set<std::string>{Bytes(RecordOf('A')), Bytes(RecordOf('B'))}));
}

// A lock another program holds on for long fails the append after a while. A read lock of an
// open file has no process, as a swap's lock has, but anyone who may read the file can take
// one: it is no swap to wait for without end.
TEST_F(StoryFileTest, ALockHeldByAnotherProgramFailsTheAppendInsteadOfHanging) {
  struct Case {
    const char* what;
    short type;
    int command;
  };
  const Case cases[] = {
      {"a write lock of a process", F_WRLCK, F_SETLK},
      {"a read lock of an open file", F_RDLCK, F_OFD_SETLK},
  };
  const std::string before = Bytes(RecordOf('P'));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove("RIM.DAT");
    const int held = ::open("RIM.DAT", O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::pwrite(held, before.data(), before.size(), 0), static_cast<ssize_t>(before.size()));
    struct flock lock {};
    lock.l_type = c.type;
    lock.l_whence = SEEK_SET;
    ASSERT_EQ(::fcntl(held, c.command, &lock), 0);  // held here until the copy has given up

    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // A lock of an open file is this copy's too while it holds the descriptor.
      ::close(held);
      int status = 0;
      try {
        StoryFile file;
        file.open("RIM.DAT");
        file.appendRecord(RecordOf('A'));
        status = 1;
      } catch (const ProgramEnd& end) {
        status = end.reason == EndReason::kFailure && end.number == kPermissionDenied ? 0 : 2;
      }
      ::_exit(status);
    }
    // A copy that waits on is let go after far longer than it should have given up.
    int status = 0;
    bool ended = false;
    for (int look = 0; look < 1000 && !ended; ++look) {
      ended = ::waitpid(pid, &status, WNOHANG) == pid;
      if (!ended) ::usleep(10 * 1000);
    }
    ::close(held);
    if (!ended) {
      ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    }
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: the append went ahead, 2: another failure";
    if (WEXITSTATUS(status) == 0) {
      EXPECT_EQ(ReadFile("RIM.DAT"), before);
    }
  }
}

// The name is given another file while a story is typed (a packer replacing the file by
// rename, a mv): the story goes to the file that the name names when it is written.
TEST_F(StoryFileTest, AppendGoesToTheFileTheNameNamesNow) {
  struct Case {
    const char* what;
    std::function<void()> replace;
    std::string expected;  // the name's file after the append of 'S'
  };
  // The old file has one record and the new one two. The story is thus record 3 in the new file,
  // or record 1 where the name was moved away and the append has to create the file again.
  const std::string old_bytes = Bytes(RecordOf('P'));
  const std::string new_bytes = Bytes(RecordOf('N')) + Bytes(RecordOf('M'));
  const std::string story = Bytes(RecordOf('S'));
  const Case cases[] = {
      {"renamed over",
       [&] {
         WriteFile("new.tmp", new_bytes);
         ASSERT_EQ(::rename("new.tmp", kName), 0);
       },
       new_bytes + story},
      {"moved away", [&] { ASSERT_EQ(::rename(kName, "moved.DAT"), 0); }, story},
      {"link turned to another file",
       [&] {
         WriteFile("other.DAT", new_bytes);
         ASSERT_EQ(::unlink(kName), 0);
         ASSERT_EQ(::symlink("other.DAT", kName), 0);
       },
       new_bytes + story},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(kName);
    WriteFile(kName, old_bytes);
    // A second hard link keeps the old file within reach after the name has gone to another one,
    // so the last check can show that the append did not touch it.
    ASSERT_EQ(::link(kName, "old.DAT"), 0);
    StoryFile file;
    file.open(kName);
    ASSERT_EQ(file.recordCount(), 1);
    // Happens while StoryFile still has the old file open, so an append through that descriptor
    // alone would go to the wrong file.
    c.replace();
    EXPECT_EQ(file.appendRecord(RecordOf('S')),
              static_cast<int64_t>(c.expected.size() / kRecordLength));
    file.close();
    EXPECT_EQ(ReadFile(kName), c.expected);
    EXPECT_EQ(ReadFile("old.DAT"), old_bytes) << "the replaced file is left as it was";
    std::filesystem::remove("old.DAT");
  }
}

// Another user turns the name into a link to a file of this user's own while a story is typed,
// in a folder others may write: the story is not written through it, and the program ends with
// its report.
TEST_F(StoryFileTest, AnotherUsersLinkPutInTheNamesPlaceTakesNoStory) {
  if (::geteuid() != 0) GTEST_SKIP() << "a link of another owner needs root";
  ASSERT_EQ(::chmod(".", 02775), 0);
  const std::string old_bytes = Bytes(RecordOf('P'));
  WriteFile(kName, old_bytes);
  WriteFile("private", "private");
  StoryFile file;
  file.open(kName);
  ASSERT_EQ(::symlink("private", "swap"), 0);
  ASSERT_EQ(::lchown("swap", 65534, 65534), 0);
  ASSERT_EQ(::rename("swap", kName), 0);
  EXPECT_EQ(FailureOf([&] { file.appendRecord(RecordOf('S')); }), kPathFileAccessError);
  EXPECT_FALSE(file.isOpen());
  EXPECT_EQ(ReadFile("private"), "private");
}

// The replacer holds the story file's lock from before it writes until after its rename: an
// append that comes meanwhile waits, then writes into the new file.
TEST_F(StoryFileTest, AppendWaitsForAReplacerHoldingTheLockAndWritesIntoTheNewFile) {
  const std::string old_bytes = Bytes(RecordOf('P'));
  const std::string new_bytes = Bytes(RecordOf('N'));
  WriteFile(kName, old_bytes);
  ASSERT_EQ(::link(kName, "old.DAT"), 0);
  // Opened before the child replaces the file, so this descriptor refers to the old one when the
  // append begins.
  StoryFile file;
  file.open(kName);

  int locked[2];
  ASSERT_EQ(::pipe(locked), 0);
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  // Exit status 3 means that the lock was not obtained, 4 a failed pipe and 5 a failed rename.
  if (pid == 0) {
    ::close(locked[0]);
    const int held = ::open(kName, O_RDWR | O_CLOEXEC);
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    if (held < 0 || ::fcntl(held, F_SETLK, &lock) != 0) ::_exit(3);
    char byte = 'l';
    if (::write(locked[1], &byte, 1) != 1) ::_exit(4);
    // Long enough that the append has surely begun to wait; the outcome does not depend on it.
    ::usleep(200 * 1000);
    // The new contents go to another name, so closing that file does not drop the lock, which
    // hangs on the old one.
    WriteFile("new.tmp", new_bytes);
    ::_exit(::rename("new.tmp", kName) == 0 ? 0 : 5);  // the exit drops the lock
  }
  ::close(locked[1]);
  char byte;
  // Waits until the child holds the lock. Without this the append could finish first, and the
  // story would be left behind in the old file.
  ASSERT_EQ(::read(locked[0], &byte, 1), 1);
  ::close(locked[0]);
  // The lock is obtained on the old file, whose name now belongs to another. The append has to
  // notice this and go there, where the record 'N' is number 1 and the story number 2.
  EXPECT_EQ(file.appendRecord(RecordOf('S')), 2);
  file.close();
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(ReadFile(kName), new_bytes + Bytes(RecordOf('S')));
  EXPECT_EQ(ReadFile("old.DAT"), old_bytes);
}

// Whether another process finds `name` locked; a lock of this process's own never stands in its
// own way.
bool LockedForOthers(const char* name) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int fd = ::open(name, O_RDONLY | O_CLOEXEC);
    struct flock asked {};
    asked.l_type = F_RDLCK;
    asked.l_whence = SEEK_SET;
    if (fd < 0 || ::fcntl(fd, F_GETLK, &asked) != 0) ::_exit(2);
    ::_exit(asked.l_type == F_UNLCK ? 0 : 1);
  }
  int status = 0;
  EXPECT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) != 2);
  return WIFEXITED(status) && WEXITSTATUS(status) == 1;
}

// The lock of an append lasts as long as the write: held on while "Skriver in." waits for
// RETURN, it would hold up every other copy's story and every pack.
TEST_F(StoryFileTest, AnAppendLetsGoOfItsLockOnceTheRecordIsWritten) {
  WriteFile(kName, Bytes(RecordOf('P')));
  StoryFile file;
  file.open(kName);
  EXPECT_EQ(file.appendRecord(RecordOf('S')), 2);
  EXPECT_FALSE(LockedForOthers(kName));
  EXPECT_TRUE(file.isOpen());
  file.close();
}

// Whether process `pid` waits in /proc/locks for a lock on the file with inode `inode`.
bool WaitsForLock(pid_t pid, ino_t inode) {
  std::ifstream locks("/proc/locks");
  std::string line;
  while (std::getline(locks, line)) {
    if (line.find("-> POSIX") != std::string::npos &&
        line.find(" " + std::to_string(pid) + " ") != std::string::npos &&
        line.find(":" + std::to_string(inode) + " ") != std::string::npos) {
      return true;
    }
  }
  return false;
}

// The packer swapping a new file in holds a lock of its open file, which names no process: an
// append waits for it however long it lasts, not the while it gives any other holder, and then
// writes into the new file.
TEST_F(StoryFileTest, AnAppendWaitsForASwapAndWritesIntoTheNewFile) {
  if (!std::filesystem::exists("/proc/locks")) GTEST_SKIP() << "no /proc/locks to watch";
  const std::string old_bytes = Bytes(RecordOf('P'));
  const std::string new_bytes = Bytes(RecordOf('N'));
  WriteFile(kName, old_bytes);
  int go[2];
  ASSERT_EQ(::pipe(go), 0);
  // The child starts before the swap opens the file, since a copy of that descriptor would keep
  // its lock.
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::close(go[1]);
    int status = 0;
    try {
      StoryFile file;
      file.open(kName);
      char byte;
      if (::read(go[0], &byte, 1) != 1) ::_exit(2);
      status = file.appendRecord(RecordOf('S')) == 2 ? 0 : 1;
    } catch (const ProgramEnd& end) {
      status = 10 + end.number % 100;
    }
    ::_exit(status);
  }
  ::close(go[0]);
  const int swap = ::open(kName, O_RDWR | O_CLOEXEC);
  ASSERT_GE(swap, 0);
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  ASSERT_EQ(::fcntl(swap, F_OFD_SETLK, &lock), 0);
  struct stat locked {};
  ASSERT_EQ(::fstat(swap, &locked), 0);
  ASSERT_EQ(::write(go[1], "g", 1), 1);
  ::close(go[1]);
  // A wait of its own, which /proc/locks shows, where tries that give up would show nothing.
  bool waiting = false;
  for (int look = 0; look < 2000 && !waiting; ++look) {
    waiting = WaitsForLock(pid, locked.st_ino);
    if (!waiting) ::usleep(5000);
  }
  EXPECT_TRUE(waiting) << "the append did not wait for the swap";
  WriteFile("new.tmp", new_bytes);
  ASSERT_EQ(::rename("new.tmp", kName), 0);
  ::close(swap);  // which lets the lock go
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: written elsewhere, 10 + n: failure n";
  EXPECT_EQ(ReadFile(kName), new_bytes + Bytes(RecordOf('S')));
}

TEST(FailureForErrorTest, HostErrorsMapToFailureNumbers) {
  using Op = FileOperation;
  // A number of 0 means that the error is not a failure and the operation goes on: a file system
  // that cannot sync or lock still takes the story.
  struct Case {
    int error;
    Op operation;
    int number;
  };
  // The same error can give different numbers. ENOSPC is kTooManyFiles when opening, where a new
  // file finds no room, and kDiskFull when writing; EINVAL is a bad record number when reading but
  // is passed over when syncing or locking. A new row therefore has to name its operation.
  const Case cases[] = {
      // Opening.
      {ENOENT, Op::kOpen, kPathNotFound},
      {ENOTDIR, Op::kOpen, kPathNotFound},
      {EACCES, Op::kOpen, kPathFileAccessError},
      {EPERM, Op::kOpen, kPathFileAccessError},
      {EISDIR, Op::kOpen, kPathFileAccessError},
      {EAGAIN, Op::kOpen, kPermissionDenied},
      {ETXTBSY, Op::kOpen, kPermissionDenied},
      {EROFS, Op::kOpen, kPermissionDenied},
      {ENOSPC, Op::kOpen, kTooManyFiles},
      {EDQUOT, Op::kOpen, kTooManyFiles},
      {EMFILE, Op::kOpen, kPathFileAccessError},
      {ENFILE, Op::kOpen, kPathFileAccessError},
      {ENOMEM, Op::kOpen, kOutOfMemory},
      {ELOOP, Op::kOpen, kPathFileAccessError},
      {ENAMETOOLONG, Op::kOpen, kPathFileAccessError},
      {EEXIST, Op::kOpen, kPathFileAccessError},
      // Reading.
      {EBADF, Op::kRead, kPathFileAccessError},
      {EACCES, Op::kRead, kPathFileAccessError},
      {EISDIR, Op::kRead, kPathFileAccessError},
      {EAGAIN, Op::kRead, kPermissionDenied},
      {EDEADLK, Op::kRead, kPermissionDenied},
      {EINVAL, Op::kRead, kBadRecordNumber},
      {ESPIPE, Op::kRead, kBadRecordNumber},
      {EOVERFLOW, Op::kRead, kBadRecordNumber},
      {ENOENT, Op::kRead, kPathFileAccessError},
      // Writing.
      {ENOSPC, Op::kWrite, kDiskFull},
      {EDQUOT, Op::kWrite, kDiskFull},
      {EROFS, Op::kWrite, kPermissionDenied},
      {EAGAIN, Op::kWrite, kPermissionDenied},
      {ETXTBSY, Op::kWrite, kPermissionDenied},
      {EBADF, Op::kWrite, kPathFileAccessError},
      {EACCES, Op::kWrite, kPathFileAccessError},
      {EPERM, Op::kWrite, kPathFileAccessError},
      {EINVAL, Op::kWrite, kBadRecordNumber},
      {ESPIPE, Op::kWrite, kBadRecordNumber},
      {EFBIG, Op::kWrite, kDiskFull},
      {EPIPE, Op::kWrite, kPathFileAccessError},
      // Making a write durable.
      {ENOSPC, Op::kSync, kDiskFull},
      {EDQUOT, Op::kSync, kDiskFull},
      {EIO, Op::kSync, kDeviceIoError},
      {EINVAL, Op::kSync, 0},
      {EROFS, Op::kSync, 0},
      {EBADF, Op::kSync, kPathFileAccessError},
      // Locking for an append.
      {ENOLCK, Op::kLock, 0},
      {EINVAL, Op::kLock, 0},
      {EOPNOTSUPP, Op::kLock, 0},
      {EDEADLK, Op::kLock, kPermissionDenied},
      {EAGAIN, Op::kLock, kPermissionDenied},
      {EBADF, Op::kLock, kPathFileAccessError},
      // Counting: any refusal to report the length.
      {EOVERFLOW, Op::kCount, kBadRecordNumber},
      {EINVAL, Op::kCount, kBadRecordNumber},
      {EBADF, Op::kCount, kBadRecordNumber},
      {EIO, Op::kCount, kDeviceIoError},
      // Closing.
      {ENOSPC, Op::kClose, kDiskFull},
      {EBADF, Op::kClose, kPathFileAccessError},
      // The drive and the medium, whatever the operation.
      {EIO, Op::kOpen, kDeviceIoError},
      {EIO, Op::kRead, kDeviceIoError},
      {EIO, Op::kWrite, kDeviceIoError},
      {EIO, Op::kClose, kDeviceIoError},
      {EUCLEAN, Op::kRead, kDeviceIoError},
      {EBADMSG, Op::kRead, kDeviceIoError},
      {ENXIO, Op::kOpen, kPathFileAccessError},  // no file: a FIFO without a reader, say
      {ENXIO, Op::kRead, kDeviceUnavailable},
      {ENODEV, Op::kWrite, kDeviceUnavailable},
      {ENOMEDIUM, Op::kRead, kDiskNotReady},
      {EMEDIUMTYPE, Op::kOpen, kDiskMediaError},
      {ENOMEM, Op::kRead, kOutOfMemory},
  };
  for (const Case& c : cases) {
    // EXPECT lets the loop go on after a mismatch, so one run shows every wrong row, named by its
    // error and operation.
    EXPECT_EQ(FailureForError(c.error, c.operation), c.number)
        << std::strerror(c.error) << " in operation " << static_cast<int>(c.operation);
  }
}

}  // namespace
}  // namespace fnissare
