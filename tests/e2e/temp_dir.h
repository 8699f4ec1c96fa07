// A working directory of its own for each run of the program.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace fnissare::e2e {

// A unique temporary directory, removed with everything in it at the end of the test.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  std::string PathOf(const std::string& name) const { return path_ + "/" + name; }
  void WriteFile(const std::string& name, const std::string& bytes) const;
  std::optional<std::string> ReadFile(const std::string& name) const;  // none when missing
  std::vector<std::string> FileNames() const;                          // sorted

 private:
  std::string path_;
};

}  // namespace fnissare::e2e
