// The header line on row 1 and the separator under it, as every screen prints them.
#include "screens/header_line.h"

#include <gtest/gtest.h>

#include <string>

#include "flow/category_table.h"
#include "runtime/text_screen.h"

namespace fnissare {
namespace {

TEST(HeaderLineTest, ProgramHeaderAndEdgeWidths) {
  const std::string program = "Programmet FNISSARE version 2.55 | Av Gycklarkonungen";
  // The row comes to 80 bytes: a bar and a blank, 53 bytes of text, 24 blanks and the closing bar.
  EXPECT_EQ(HeaderLine(program), "| " + program + std::string(24, ' ') + "|");
  EXPECT_EQ(HeaderLine(""), "|" + std::string(78, ' ') + "|");
  // The longest text shown to fit: 2 + 77 + 1 = 80 leaves no room for padding.
  const std::string widest(77, 'w');
  EXPECT_EQ(HeaderLine(widest), "| " + widest + "|");
}

TEST(HeaderLineTest, PrintHeaderLineOnRowOneThenTheRowsBackground) {
  for (const Category& category : kCategoryTable) {
    SCOPED_TRACE(category.key);
    TextScreen s;
    s.SetColors(15, category.background);
    s.ClearScreen();
    PrintHeaderLine(s, category.reading_header, category.background);
    EXPECT_EQ(s.RowBytes(1), HeaderLine(category.reading_header));
    for (int c = 1; c <= kCols; ++c) EXPECT_EQ(s.At(1, c).attr, MakeAttribute(15, 3)) << c;
    // The closing bar stands in column 80, so the cursor must wrap once to row 2 and not advance a
    // second time.
    EXPECT_EQ(s.row(), 2) << "no blank row after a full-width header";
    EXPECT_EQ(s.col(), 1);
    EXPECT_EQ(s.foreground(), 15);
    // The header is drawn on background 3, so the category's own background has to be put back for
    // the rows that follow.
    EXPECT_EQ(s.background(), category.background);
    EXPECT_EQ(s.scroll_count(), 0u);
  }
}

TEST(HeaderLineTest, SeparatorLine) { EXPECT_EQ(SeparatorLine(), std::string(80, '\xEE')); }

}  // namespace
}  // namespace fnissare
