#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>

#include "output_file.h"
#include "scratch_folder.h"

namespace fnissare {
namespace {

class OutputLinksTest : public testing::ScratchFolder {};

// Between opening the output and writing it, the name is turned into a link to a file of the
// user's own: what the packer writes never goes through that link into the file.
TEST_F(OutputLinksTest, ALinkPutInTheOutputsPlaceMeanwhileIsNotWrittenThrough) {
  struct Case {
    const char* what;
    bool second_name;  // a file of two names is written in place
    std::string error;
    std::optional<std::string> under_the_name;  // what the name's file holds after; none: a link
  };
  const Case cases[] = {
      {"written in place", true, "DET_DU.DAT: cannot write: Too many levels of symbolic links",
       std::nullopt},
      {"replaced", false, "", "records"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const auto& entry : std::filesystem::directory_iterator(".")) {
      std::filesystem::remove(entry.path());
    }
    WriteFile("DET_DU.DAT", "old");
    WriteFile("private", "private");
    if (c.second_name) {
      ASSERT_EQ(::link("DET_DU.DAT", "other.DAT"), 0);
    }
    OutputFile output("DET_DU.DAT");
    ASSERT_EQ(output.Open(), "");
    ASSERT_EQ(::symlink("private", "swap"), 0);
    ASSERT_EQ(::rename("swap", "DET_DU.DAT"), 0);
    ASSERT_EQ(output.Write("records"), "");
    EXPECT_EQ(output.Commit(), c.error);
    EXPECT_EQ(ReadFile("private"), "private");
    EXPECT_EQ(std::filesystem::is_symlink("DET_DU.DAT"), !c.under_the_name);
    if (c.under_the_name) {
      EXPECT_EQ(ReadFile("DET_DU.DAT"), c.under_the_name);
    }
    if (c.second_name) {
      EXPECT_EQ(ReadFile("other.DAT"), "old");
    }
  }
}

}  // namespace
}  // namespace fnissare
