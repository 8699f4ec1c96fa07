// A temporary folder of its own, removed again, for runs that open their story files by bare
// name in the current folder.
#pragma once

#include <filesystem>

namespace fnissare::bench {

class ScratchFolder {
 public:
  // `enter`: also make it the current folder for as long as it lives.
  explicit ScratchFolder(bool enter);
  ~ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path previous_;
  std::filesystem::path path_;
  bool entered_;
};

}  // namespace fnissare::bench
