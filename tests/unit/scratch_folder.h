// A fresh current directory for one test: the program opens its files by bare name.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

namespace fnissare::testing {

class ScratchFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    old_cwd_ = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(old_cwd_, 0);
    char path[] = "/tmp/fnissare_screens.XXXXXX";
    ASSERT_NE(::mkdtemp(path), nullptr);
    folder_ = std::filesystem::canonical(path).string();  // as /proc shows open files
    ASSERT_EQ(::chdir(path), 0);
  }

  void TearDown() override {
    if (old_cwd_ >= 0) {
      EXPECT_EQ(::fchdir(old_cwd_), 0);
      ::close(old_cwd_);
    }
    std::error_code ignored;
    if (!folder_.empty()) std::filesystem::remove_all(folder_, ignored);
  }

  // Host (UTF-8) names. None when the file is missing.
  static std::optional<std::string> ReadFile(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    if (!in) return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  static void WriteFile(const std::string& name, const std::string& bytes) {
    std::ofstream(name, std::ios::binary) << bytes;
  }

  // How many descriptors of this process refer to `name` in the folder.
  int OpenCount(const std::string& name) const {
    int count = 0;
    std::error_code ignored;
    for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd", ignored)) {
      if (std::filesystem::read_symlink(fd.path(), ignored) == folder_ + "/" + name) ++count;
    }
    return count;
  }

  const std::string& folder() const { return folder_; }

 private:
  int old_cwd_ = -1;
  std::string folder_;
};

}  // namespace fnissare::testing
