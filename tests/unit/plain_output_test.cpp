/*
 * Checks how rows are broken to a width, first on single rows through AppendWrapped, then through
 * PlainOutput with a long text given in pieces. The second test builds its expected text with
 * AppendWrapped, so it shows only that the pieces leave no trace, while the first fixes where rows
 * break. The output goes to a file in memory, which Written reads back.
 */
#include "flow/plain_output.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <string>
#include <string_view>

namespace fnissare {
namespace {

std::string Wrapped(std::string_view row, size_t width, bool utf8 = true) {
  std::string out;
  AppendWrapped(row, width, utf8, out);
  return out;
}

TEST(AppendWrappedTest, BreaksWideRowsAtBlanksKeepingTheIndentation) {
  struct Case {
    const char* what;
    std::string_view row;
    size_t width;
    std::string_view rows;
  };
  // Indentation counts towards the width and is repeated on each row, cut to half the width: 8
  // blanks at width 8 become 4, and one blank at width 1 becomes none. Blanks where a row breaks
  // are dropped.
  const Case cases[] = {
      {"no width", "en katt och en hund", 0, "en katt och en hund\n"},
      {"narrower", "en katt", 20, "en katt\n"},
      {"as wide", "abcde fghij", 11, "abcde fghij\n"},
      {"at blanks", "en katt och en hund", 10, "en katt\noch en\nhund\n"},
      {"a blank just after the room", "abcde fghij", 5, "abcde\nfghij\n"},
      {"indented", "    en katt och en hund", 14, "    en katt\n    och en\n    hund\n"},
      {"a word wider than the room is cut", "abcdefghijkl mn", 5, "abcde\nfghij\nkl mn\n"},
      {"indentation up to half the width", "        abc def", 8, "    abc\n    def\n"},
      {"blanks inside a row kept", "a   b  c", 4, "a\nb  c\n"},
      {"only blanks", "          ", 4, "\n"},
      {"letters of several bytes are one column", "åäö åäö", 3, "åäö\nåäö\n"},
      {"and cut between letters", "ååååå", 2, "åå\nåå\nå\n"},
      {"one column", " ab", 1, "a\nb\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Wrapped(c.row, c.width), c.rows);
  }
  // In an 8-bit codeset a byte is a column.
  EXPECT_EQ(Wrapped("\xe5\xe4\xf6 \xe5\xe4\xf6", 3, false), "\xe5\xe4\xf6\n\xe5\xe4\xf6\n");
  // The same four bytes are two letters in UTF-8 and would fit in one row.
  EXPECT_EQ(Wrapped("\xc3\xa5\xc3\xa4", 2, false), "\xc3\xa5\n\xc3\xa4\n");
}

// What a descriptor was given.
std::string Written(int fd) {
  // Seeking to the end gives the size; pread then reads from 0 whatever the offset.
  std::string bytes(static_cast<size_t>(lseek(fd, 0, SEEK_END)), '\0');
  EXPECT_EQ(pread(fd, bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
  return bytes;
}

// Rows are wrapped whole, however the pieces written fall, and with no width the text goes
// out byte for byte.
TEST(PlainOutputTest, WrapsWholeRowsAcrossPieces) {
  std::string text;
  for (int r = 0; text.size() < 100000; ++r) {
    text += std::string(r % 5, ' ') + "rad " + std::to_string(r) + " med några ord som bryts\n";
  }
  text += "  sista raden utan radslut";
  for (const size_t width : {size_t{0}, size_t{12}}) {
    SCOPED_TRACE(width);
    const int fd = memfd_create("plain-output", 0);
    ASSERT_GE(fd, 0);
    {
      const Charset utf8;
      PlainOutput output(utf8, fd, STDERR_FILENO, "", width);
      // A few hundred bytes at a time, so that pieces end inside rows.
      for (size_t at = 0; at < text.size(); at += 333) {
        output.text() += text.substr(at, 333);
        ASSERT_TRUE(output.Flush());
      }
      // The last row has no newline, so this flush has to say that the text is over.
      ASSERT_TRUE(output.Flush(true));
    }
    std::string expected;
    for (size_t at = 0; at < text.size();) {
      const size_t end = std::min(text.find('\n', at), text.size());
      AppendWrapped(std::string_view(text).substr(at, end - at), width, true, expected);
      at = end + 1;
    }
    // AppendWrapped ends each row with a newline, which the text's last row lacks.
    expected.pop_back();
    EXPECT_EQ(Written(fd), width == 0 ? text : expected);
    close(fd);
  }
}

}  // namespace
}  // namespace fnissare
