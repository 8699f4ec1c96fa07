// Rows wider than a page wrap, and a prose paragraph that transliteration widened is filled
// again as a whole.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace fnissare {

// Appends `row`, wrapped at the last blank that leaves at most 80 columns (a longer word is
// cut), the further rows indented like the first, or for an `item` of a list like its text.
// Returns whether it wrapped.
bool WrapRow(std::string_view row, std::vector<std::string>& rows, bool item = false);

// Lays the rows of a story on page rows as they come. A row wider than a page wraps
// (WrapRow), except in a prose paragraph that transliteration made too wide: that is filled
// again as a whole, so that no row of a word or two is left in its middle. A paragraph is a
// run of rows that each came near the page's width before transliteration (from 60 to 90
// columns: a text may be filled a little wider than the page), and the row that ends it,
// none indented further than the first, or than the text of the first when it starts an
// item of a list (a hanging indent, which filling keeps). An item always starts a paragraph
// of its own. Verse, indented text and short rows keep their line breaks.
class RowFitter {
 public:
  // `columns`: how wide the row was before transliteration; `item`: whether it starts an item
  // of a list (RowMapper::StartsItem); `line`: the input line it came from, which `lines`
  // receives for each row laid from it, beside `rows`.
  void Add(std::string_view row, size_t columns, bool item, size_t line,
           std::vector<std::string>& rows, std::vector<size_t>& lines);
  // Lays the paragraph still held.
  void Finish(std::vector<std::string>& rows, std::vector<size_t>& lines);
  // Rows given that were wider than a page, and the line of the first; 0 for none.
  size_t wrapped() const { return wrapped_; }
  size_t first_wrapped_line() const { return first_wrapped_line_; }
  void Clear();

 private:
  // A row of the paragraph being gathered.
  struct ParagraphRow {
    std::string row;
    size_t columns;
    size_t line;
    bool item;
  };
  void CountWrapped(size_t line);
  std::vector<ParagraphRow> paragraph_;  // the first `held_`
  size_t held_ = 0;
  size_t wrapped_ = 0;
  size_t first_wrapped_line_ = 0;
};

}  // namespace fnissare
