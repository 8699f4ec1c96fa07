#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "pack/output_file.h"
#include "scratch_folder.h"
#include "storage/story_record.h"

namespace fnissare {
namespace {

class OutputSwapTest : public testing::ScratchFolder {};

std::string Records(char fill, int count) {
  return std::string(static_cast<size_t>(kRecordLength * count), fill);
}

// The records a pack of its own writes into `name`.
std::string Pack(const std::string& name, const std::string& records) {
  OutputFile output(name, nullptr, OutputFile::Showing::kAtCommit, OutputFile::Contents::kRecords);
  std::string error = output.Open();
  if (error.empty()) error = output.Write(records);
  if (error.empty()) error = output.Commit();
  return error;
}

// Another file takes the story file's name while a pack runs: another pack's, or one moved
// there. None of its records can be told to be added since, so the pack writes nothing and
// says so; keeping them all would keep every story twice.
TEST_F(OutputSwapTest, AFilePutInTheNamesPlaceWhilePackingIsNeitherKeptTwiceNorReplaced) {
  const std::string old_records = Records('O', 2);
  const std::string theirs = Records('T', 3);
  const auto move_there = [&] {
    WriteFile("moved", theirs);
    ASSERT_EQ(::rename("moved", "DET_DU.DAT"), 0);
  };
  struct Case {
    const char* what;
    std::function<void()> swap;
    bool second_name;  // the file is written in place
  };
  const Case cases[] = {
      {"another pack", [&] { ASSERT_EQ(Pack("DET_DU.DAT", theirs), ""); }, false},
      {"a file moved there", move_there, false},
      {"a file moved there, in place", move_there, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const auto& entry : std::filesystem::directory_iterator(".")) {
      std::filesystem::remove(entry.path());
    }
    WriteFile("DET_DU.DAT", old_records);
    if (c.second_name) {
      ASSERT_EQ(::link("DET_DU.DAT", "other.DAT"), 0);
    }
    {
      OutputFile output("DET_DU.DAT", nullptr, OutputFile::Showing::kAtCommit,
                        OutputFile::Contents::kRecords);
      ASSERT_EQ(output.Open(), "");
      ASSERT_EQ(output.Write(Records('N', 1)), "");
      c.swap();
      EXPECT_EQ(output.Commit(),
                "DET_DU.DAT: another file took its name while packing; not written");
    }  // which removes its temporary file
    EXPECT_TRUE(ReadFile("DET_DU.DAT") == theirs) << "the file under the name was written";
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(".")) {
      names.push_back(entry.path().filename().string());
    }
    EXPECT_EQ(names.size(), c.second_name ? 2u : 1u) << "a temporary file was left";
    if (c.second_name) {
      EXPECT_TRUE(ReadFile("other.DAT") == old_records) << "the old file was written";
    }
  }
}

// Two packs of one file, the first written over it in place while the second packs: the
// second cannot tell the stories the first kept from those the first packed, so it writes
// nothing and says so, and the story appended while both packed stays where the first put it.
// A pack alone keeps the story all the same.
TEST_F(OutputSwapTest, AFileAnotherPackWroteOverInPlaceIsNotWrittenAgain) {
  const std::string old_records = Records('O', 13);
  const std::string typed = Records('Y', 1);
  struct Case {
    const char* what;
    int first_records;  // the first pack's output; none when there is no first pack
    bool renamed;       // the second pack renames its file over the story file
  };
  const Case cases[] = {
      {"the first's output smaller", 1, false}, {"the first's output larger", 20, false},
      {"the second renamed over it", 1, true},  {"the second renamed over a larger one", 20, true},
      {"a pack alone, in place", 0, false},     {"a pack alone, renamed", 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const auto& entry : std::filesystem::directory_iterator(".")) {
      std::filesystem::remove(entry.path());
    }
    WriteFile("RIM.DAT", old_records);
    ASSERT_EQ(::link("RIM.DAT", "ALLA.DAT"), 0);
    const auto pack = [](const char* name) {
      return std::make_unique<OutputFile>(name, nullptr, OutputFile::Showing::kAtCommit,
                                          OutputFile::Contents::kRecords);
    };
    std::unique_ptr<OutputFile> first;
    if (c.first_records > 0) {
      first = pack(c.renamed ? "RIM.DAT" : "ALLA.DAT");
      ASSERT_EQ(first->Open(), "");
    }
    // With one name left, the second pack renames its file over the story file, while the
    // first still writes in place.
    if (c.renamed) {
      ASSERT_EQ(::unlink("ALLA.DAT"), 0);
    }
    const std::unique_ptr<OutputFile> second = pack("RIM.DAT");
    ASSERT_EQ(second->Open(), "");
    std::ofstream("RIM.DAT", std::ios::binary | std::ios::app) << typed;
    std::string expected = Records('S', 2) + typed;
    if (first) {
      ASSERT_EQ(first->Write(Records('F', c.first_records)), "");
      ASSERT_EQ(first->Commit(), "");
      expected = Records('F', c.first_records) + typed;
      ASSERT_TRUE(ReadFile("RIM.DAT") == expected);
    }
    ASSERT_EQ(second->Write(Records('S', 2)), "");
    EXPECT_EQ(second->Commit(),
              first ? "RIM.DAT: another program rewrote it while packing; not written" : "");
    EXPECT_TRUE(ReadFile("RIM.DAT") == expected) << ReadFile("RIM.DAT")->size();
    if (!c.renamed) {
      EXPECT_TRUE(ReadFile("ALLA.DAT") == expected);
    }
  }
}

}  // namespace
}  // namespace fnissare
