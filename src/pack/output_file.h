// Where the packer's output goes. A file is replaced whole at Commit, so a failed run leaves
// the old file untouched; standard output, devices and pipes are written where they are,
// either at Commit or as the output is made.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>

namespace fnissare {

class OutputFile {
 public:
  // When standard output, a device or a pipe gets what is written.
  enum class Showing {
    kAtCommit,   // nothing shows before Commit: held in an unnamed temporary file until then
    kAsWritten,  // passed on as it comes, so that an endless input makes no endless spool
  };

  // What is written: story records, which the program may append to the file meanwhile, or
  // text.
  enum class Contents { kRecords, kText };

  // A `path` of "-" is standard output: `stream` when given, else descriptor 1.
  explicit OutputFile(std::filesystem::path path, std::ostream* stream = nullptr,
                      Showing showing = Showing::kAtCommit, Contents contents = Contents::kText);
  ~OutputFile();  // without Commit, removes what it made
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Each returns an error message, empty on success. `input`, the file being read, is refused
  // as the output: replacing it would destroy what is still to be read.
  std::string Open(const struct stat* input = nullptr);
  std::string Write(std::string_view bytes);
  // A file that exists keeps its mode, owner, links and the symlinks that lead to it: it is
  // replaced by a renamed file where that keeps them all, else written over in place, with
  // room for all of it found before its first byte changes. Records go in under a lock of the
  // story file held for the swap alone; the whole records the program appended to the old file
  // since Open follow the new ones, and a story it appends during the swap waits and goes into
  // the new file.
  std::string Commit();
  // The records appended meanwhile that Commit carried over into the new file.
  size_t carried_records() const { return carried_records_; }

  // A device output that is a terminal (standard output is the caller's to check).
  bool IsTerminal() const;

  // Every signal whose default is to end the program then removes the temporary file being
  // written before it does; a signal that is ignored stays ignored. A file-size limit makes a
  // write fail instead, with a message.
  static void RemoveTemporaryOnSignals();

 private:
  std::string Fail(std::string_view what);
  std::string Flush();
  std::string Emit(std::string_view bytes);  // to standard output or the device
  std::string OpenSpool();
  std::string OpenReplacement();
  // Remembers the old file's whole records, to tell at the swap whether another program wrote
  // over them meanwhile.
  void NoteOldRecords();
  // The spool's bytes from `from` to `to` (its end when negative), to `fd` from where it stands.
  std::string CopySpoolTo(int fd, off_t from = 0, off_t to = -1);
  // Appends to the records being written those the story file `held` (open as `fd`) got since
  // Open.
  std::string CarryOver(int fd, const struct stat& held);
  std::string WriteInPlace();
  std::string Replace();

  std::filesystem::path path_;    // as given, for messages
  std::filesystem::path target_;  // the file itself, the links that may be followed followed
  std::ostream* stream_;
  Showing showing_;
  Contents contents_;
  bool to_stdout_ = false;
  int device_ = -1;  // the device or pipe named by `path_`, opened as it is
  bool in_place_ = false;
  struct stat old_ {};
  bool exists_ = false;
  int fd_ = -1;                 // the renamed file to be, or the spool; none when passing on
  std::filesystem::path temp_;  // its name while it has one
  std::string buffer_;
  bool old_records_noted_ = false;
  std::optional<uint64_t> old_digest_;  // none when they could not be read as they were
  size_t carried_records_ = 0;
  bool committed_ = false;
};

}  // namespace fnissare
