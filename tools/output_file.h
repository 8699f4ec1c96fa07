// Where the packer's output goes. A file is replaced whole at Commit, so a failed run leaves
// the old file untouched; standard output, devices and pipes are written where they are,
// either at Commit or as the output is made.
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>

namespace fnissare {

// The lock the program takes to append a story, held on an existing story file while its
// contents are replaced. Without a way to write the file or locks on its file system, the
// replacing goes on unlocked.
class StoryFileLock {
 public:
  explicit StoryFileLock(const std::filesystem::path& file);
  ~StoryFileLock();
  StoryFileLock(const StoryFileLock&) = delete;
  StoryFileLock& operator=(const StoryFileLock&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
};

class OutputFile {
 public:
  // When standard output, a device or a pipe gets what is written.
  enum class Showing {
    kAtCommit,   // nothing shows before Commit: held in an unnamed temporary file until then
    kAsWritten,  // passed on as it comes, so that an endless input makes no endless spool
  };

  // A `path` of "-" is standard output: `stream` when given, else descriptor 1.
  explicit OutputFile(std::filesystem::path path, std::ostream* stream = nullptr,
                      Showing showing = Showing::kAtCommit);
  ~OutputFile();  // without Commit, removes what it made
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Each returns an error message, empty on success. `input`, the file being read, is refused
  // as the output: replacing it would destroy what is still to be read.
  std::string Open(const struct stat* input = nullptr);
  std::string Write(std::string_view bytes);
  // A file that exists keeps its mode, owner, links and the symlinks that lead to it: it is
  // replaced by a renamed file where that keeps them all, else written over in place; either
  // way under the story file's own lock, taken before the first byte of a replacement is
  // written, so that a story the program appends meanwhile goes into the old file before or
  // into the new one after.
  std::string Commit();

  // A device output that is a terminal (standard output is the caller's to check).
  bool IsTerminal() const;

  // SIGINT, SIGHUP and SIGTERM then remove the temporary file being written before they end
  // the program. A signal that is ignored stays ignored.
  static void RemoveTemporaryOnSignals();

 private:
  std::string Fail(std::string_view what);
  std::string Flush();
  std::string Emit(std::string_view bytes);  // to standard output or the device
  std::string OpenSpool();
  std::string OpenReplacement();
  std::string CopySpoolTo(int fd);
  std::string WriteInPlace();
  std::string Replace();

  std::filesystem::path path_;    // as given, for messages
  std::filesystem::path target_;  // the file itself, the links that may be followed followed
  std::ostream* stream_;
  Showing showing_;
  bool to_stdout_ = false;
  int device_ = -1;  // the device or pipe named by `path_`, opened as it is
  bool in_place_ = false;
  struct stat old_ {};
  bool exists_ = false;
  int fd_ = -1;                        // the renamed file to be, or the spool; none when passing on
  std::filesystem::path temp_;         // its name while it has one
  std::optional<StoryFileLock> lock_;  // on the file being replaced
  std::string buffer_;
  bool committed_ = false;
};

}  // namespace fnissare
