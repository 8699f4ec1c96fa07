#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "pack/output_file.h"
#include "scratch_folder.h"

namespace fnissare {
namespace {

class OutputLinksTest : public testing::ScratchFolder {};

// Between opening the output and writing it, the name is turned into a link to a file of the
// user's own: what the packer writes never goes through that link into the file.
TEST_F(OutputLinksTest, ALinkPutInTheOutputsPlaceMeanwhileIsNotWrittenThrough) {
  // A file of two names is written in place; one of one name is replaced, and its records
  // appended meanwhile would be read through the link and kept in the new file.
  for (const bool second_name : {true, false}) {
    SCOPED_TRACE(second_name ? "written in place" : "replaced");
    for (const auto& entry : std::filesystem::directory_iterator(".")) {
      std::filesystem::remove(entry.path());
    }
    WriteFile("DET_DU.DAT", "old");
    WriteFile("private", "private");
    if (second_name) {
      ASSERT_EQ(::link("DET_DU.DAT", "other.DAT"), 0);
    }
    OutputFile output("DET_DU.DAT");
    ASSERT_EQ(output.Open(), "");
    ASSERT_EQ(::symlink("private", "swap"), 0);
    ASSERT_EQ(::rename("swap", "DET_DU.DAT"), 0);
    ASSERT_EQ(output.Write("records"), "");
    EXPECT_EQ(output.Commit(), "DET_DU.DAT: cannot write: Too many levels of symbolic links");
    EXPECT_EQ(ReadFile("private"), "private");
    EXPECT_TRUE(std::filesystem::is_symlink("DET_DU.DAT"));
    if (second_name) {
      EXPECT_EQ(ReadFile("other.DAT"), "old");
    }
  }
}

}  // namespace
}  // namespace fnissare
