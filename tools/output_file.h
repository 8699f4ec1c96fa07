// Where the packer's output goes: nothing of it shows until the whole output is done, so a
// failed run leaves the old file (or standard output) untouched.
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <iosfwd>
#include <string>
#include <string_view>

namespace fnissare {

class OutputFile {
 public:
  // A `path` of "-" is standard output: `stream` when given, else descriptor 1.
  explicit OutputFile(std::filesystem::path path, std::ostream* stream = nullptr);
  ~OutputFile();  // without Commit, removes what it made
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Each returns an error message, empty on success.
  std::string Open();
  std::string Write(std::string_view bytes);
  // A file that exists keeps its mode, owner, links and the symlinks that lead to it: it is
  // replaced by a renamed file where that keeps them all, else written over in place.
  std::string Commit();

 private:
  std::string Fail(std::string_view what);
  std::string Flush();
  std::string OpenSpool();
  std::string CopySpoolTo(int fd);

  std::filesystem::path path_;    // as given, for messages
  std::filesystem::path target_;  // the file itself, symlinks followed
  std::ostream* stream_;
  bool to_stdout_ = false;
  bool in_place_ = false;
  struct stat old_ {};
  bool exists_ = false;
  int fd_ = -1;                 // the renamed file to be, or the spool
  std::filesystem::path temp_;  // its name while it has one
  std::string buffer_;
  bool committed_ = false;
};

}  // namespace fnissare
