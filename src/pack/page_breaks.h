// Where a story's rows break into pages, and the record each page becomes.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace fnissare {

// Where each page ends (one past its last row) when `rows` are laid on pages. A page that
// goes on ends after a blank row near its end when there is one, and its last row leaves room
// for the note that says so; the next page never starts with a blank row. A run of rows with
// text that a page of its own holds is never split, as it may be a drawing: the page ends
// before it instead. A longer run breaks near the page's end where it draws the fewest
// columns. The last page holds at least four rows of text where the rows before it can spare
// them, unless the page before ends after a blank row.
std::vector<size_t> PageEnds(std::span<const std::string> rows);

// The record of one page. A page that goes on in the next record fills its unused rows with
// byte 0, shows kGoesOnNote at the right of its last row and ends in the continuation mark;
// the zeros and the mark show as blanks.
void LayPage(std::span<const std::string> rows, bool continued, std::string& record);

// Whether a record ends in the continuation mark. Its rows are then the ones before the
// trailing rows of byte 0, blank rows included.
bool IsContinued(std::string_view record);

}  // namespace fnissare
