#include "storage/story_reader.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "scratch_folder.h"

namespace fnissare {
namespace {

using StoryReaderTest = testing::ScratchFolder;

// Record n holds its number in its first bytes.
std::string Numbered(int first, int last) {
  std::string bytes;
  for (int n = first; n <= last; ++n) {
    std::string record(kRecordLength, ' ');
    record.replace(0, std::to_string(n).size(), std::to_string(n));
    bytes += record;
  }
  return bytes;
}

int NumberOf(const StoryRecord& record) { return std::stoi(std::string(record.bytes.data(), 8)); }

// Runs of one record and more give every record once, in order, up to the last one counted,
// from whichever record they start; what the last read holds can be had again.
TEST_F(StoryReaderTest, ARunGivesEachRecordOnceInOrder) {
  WriteFile("RIM.DAT", Numbered(1, 300) + "halv");
  StoryReader reader;
  ASSERT_EQ(reader.open("RIM.DAT"), StoryReader::Opened::kOpen);
  for (const int first : {1, 2, 150, 300}) {
    for (const size_t first_run : {size_t{1}, size_t{2}, RecordRun::kLongestRun}) {
      SCOPED_TRACE(std::to_string(first) + " " + std::to_string(first_run));
      RecordRun run(reader, first, first_run);
      int expected = first;
      while (const StoryRecord* record = run.Next()) {
        ASSERT_EQ(NumberOf(*record), expected);
        EXPECT_EQ(run.number(), expected);
        ASSERT_EQ(run.HeldRecord(expected), record);
        ++expected;
      }
      EXPECT_EQ(expected, 301);
      EXPECT_FALSE(run.failed());
      EXPECT_EQ(run.HeldRecord(first - 1), nullptr);
    }
  }
  // A file that shrinks under the run fails it.
  RecordRun run(reader, 1, 1);
  ASSERT_NE(run.Next(), nullptr);
  ASSERT_EQ(::truncate("RIM.DAT", 10 * kRecordLength), 0);
  while (run.Next()) {
  }
  EXPECT_TRUE(run.failed());
  EXPECT_LT(run.number(), 10);
}

// Records in the holes of a sparse file are passed over, each read as byte 0 only; those that
// hold something are found.
TEST_F(StoryReaderTest, HolesOfASparseFileArePassedOver) {
  constexpr int64_t kRecords = 10000000;
  WriteFile("RIM.DAT", Numbered(1, 1));
  ASSERT_EQ(::truncate("RIM.DAT", kRecords * kRecordLength), 0);
  {
    std::fstream file("RIM.DAT", std::ios::binary | std::ios::in | std::ios::out);
    file.seekp(off_t{5000000 - 1} * kRecordLength);
    file << Numbered(5000000, 5000000);
  }
  StoryReader reader;
  ASSERT_EQ(reader.open("RIM.DAT"), StoryReader::Opened::kOpen);
  const auto stored = reader.storedRecords(8);
  ASSERT_TRUE(stored.has_value());
  if (stored->size() == 1 && stored->front().first == 1 && stored->front().last == kRecords) {
    GTEST_SKIP() << "the file system here tells no holes";
  }
  // Blocks of the file system hold a record and some of its neighbours.
  ASSERT_EQ(stored->size(), 2u);
  EXPECT_EQ(stored->front().first, 1);
  EXPECT_LT(stored->front().last, 10);
  EXPECT_LE(stored->back().first, 5000000);
  EXPECT_GE(stored->back().last, 5000000);
  EXPECT_LT(stored->back().last - stored->back().first, 10);
  EXPECT_EQ(reader.storedRecords(1), std::nullopt);

  RecordRun run(reader, 1);
  std::vector<int> numbered;
  int64_t records = 0;
  while (const StoryRecord* record = run.Next()) {
    ++records;
    if (record->bytes[0] != '\0') numbered.push_back(NumberOf(*record));
    run.SkipHoles();
  }
  EXPECT_EQ(numbered, (std::vector<int>{1, 5000000}));
  EXPECT_LT(records, 1000);
  EXPECT_EQ(run.number(), kRecords);
  EXPECT_EQ(reader.firstStoredRecord(kRecords), kRecords + 1);
}

}  // namespace
}  // namespace fnissare
