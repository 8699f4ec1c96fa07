/*
 * Compares the category table row by row with the expected values below, then asks FindCategory
 * for each row's digit and for keys that have no row. The expected texts are written in UTF-8 and
 * converted before they are compared. Each header also goes through HeaderLine, where BlankRun
 * measures the padding, so a text that grows or shrinks shows up in the count of blanks as well.
 */
#include "flow/category_table.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

#include "screens/header_line.h"
#include "test_console.h"

namespace fnissare {
namespace {

using testing::Cp;

// The run of blanks before the closing "|", after checking the frame of the line.
int BlankRun(const std::string& line, std::string_view text) {
  EXPECT_EQ(line.size(), 80u);
  EXPECT_EQ(line.substr(0, 2), "| ");
  EXPECT_EQ(line.substr(2, text.size()), text);
  EXPECT_EQ(line.back(), '|');
  // The search starts at index 78, the column before the closing bar, so what it finds is the end
  // of the text. The reading header for RIM.DAT has 34 characters from index 2 on: it ends at 35,
  // and 78 - 35 leaves 43 blanks.
  const size_t last = line.find_last_not_of(' ', 78);
  EXPECT_EQ(last, 1 + text.size());
  return static_cast<int>(78 - last);
}

struct Row {
  char key;
  const char* menu_name;
  const char* file_name;  // UTF-8 here, code page 437 in the table
  int background;
  const char* reading_header;
  int reading_blanks;
  const char* prompt;
  std::optional<const char*> adding_header;
  int adding_blanks;
};

constexpr Row kRowsExpected[] = {
    {'1', "Det du.....", "DET_DU.DAT", 1, "Läser historier från filen DET_DU.DAT", 40,
     " Tryck på RETURN", "Lägga in nya historier i filen DET_DU.DAT", 36},
    {'2', "Fräcka historier", "FRÄCKISA.DAT", 2, "Läser historier från filen FRÄCKISA.DAT", 38,
     " Tryck på RETURN", "Lägga in nya historier i filen FRÄCKISA.DAT", 34},
    {'3', "Dåliga historier", "DÅLIGA.DAT", 3, "Läser historier från filen DÅLIGA.DAT", 40,
     " Tryck på RETURN", "Lägga in nya historier i filen DALIGA.DAT", 36},
    {'4', "Rim", "RIM.DAT", 5, "Läser historier från filen RIM.DAT", 43, " Tryck på RETURN",
     "Lägga in nya historier i filen RIM.DAT", 39},
    {'5', "Information", "FNISSARE.INF", 6,
     "Information till FNISSARE  version 2.55 av: Gycklarkonungen", 18,
     " Tryck på RETURN för återgång till menyn.", std::nullopt, 0},
};

TEST(CategoryTableTest, RowsAndTheirHeaderLines) {
  ASSERT_EQ(kCategoryTable.size(), std::size(kRowsExpected));
  for (size_t i = 0; i < kCategoryTable.size(); ++i) {
    const Category& category = kCategoryTable[i];
    const Row& row = kRowsExpected[i];
    SCOPED_TRACE(row.key);
    EXPECT_EQ(category.key, row.key);
    EXPECT_EQ(category.menu_name, Cp(row.menu_name));
    EXPECT_EQ(category.file_name, Cp(row.file_name));
    // Twelve bytes are a DOS 8.3 name at its longest: FRÄCKISA.DAT just fits, as its Ä is a single
    // byte in code page 437.
    EXPECT_LE(category.file_name.size(), 12u);
    EXPECT_EQ(category.background, row.background);
    EXPECT_EQ(category.reading_header, Cp(row.reading_header));
    EXPECT_EQ(category.viewer_prompt, Cp(row.prompt));
    EXPECT_EQ(BlankRun(HeaderLine(category.reading_header), category.reading_header),
              row.reading_blanks);
    // Stops here on a mismatch, since the lines below read the table's header as soon as the
    // expected row has one.
    ASSERT_EQ(category.adding_header.has_value(), row.adding_header.has_value());
    if (row.adding_header) {
      EXPECT_EQ(*category.adding_header, Cp(*row.adding_header));
      EXPECT_EQ(BlankRun(HeaderLine(*category.adding_header), *category.adding_header),
                row.adding_blanks);
    }
    // Compares addresses: the lookup must return the row in the table, not an equal copy.
    EXPECT_EQ(FindCategory(row.key), &category);
  }
  // The file names in their single bytes.
  EXPECT_EQ(kCategoryTable[1].file_name,
            "FR\x8E"
            "CKISA.DAT");
  EXPECT_EQ(kCategoryTable[2].file_name, "D\x8FLIGA.DAT");
}

TEST(CategoryTableTest, OnlyTheMenuDigitsFindARow) {
  for (char key : std::string("06789 a\x1b")) EXPECT_EQ(FindCategory(key), nullptr) << int{key};
  // Asked for apart, since a zero byte would end the literal above.
  EXPECT_EQ(FindCategory('\0'), nullptr);
}

}  // namespace
}  // namespace fnissare
