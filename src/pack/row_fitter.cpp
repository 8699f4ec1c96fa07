#include "pack/row_fitter.h"

#include <cctype>
#include <span>

#include "pack/page_shape.h"

namespace fnissare {
namespace {

// A wrapped row keeps its indentation only while that leaves this much room for text.
constexpr size_t kMinWrapWidth = 20;

// Lays `row` on rows of 80 columns, the first holding it from its start, the further ones
// indented by `indent`. Blanks in its first `skip` columns are no place to wrap.
void Wrap(std::string_view row, size_t indent, size_t skip, std::vector<std::string>& rows) {
  std::string_view rest = row;
  size_t lead = 0;  // blanks put before the rest: none on the first row
  while (!rest.empty()) {
    const size_t room = kPageColumns - lead;
    std::string_view piece = rest;
    if (rest.size() > room) {
      const size_t blank = rest.rfind(' ', room);
      if (blank == std::string_view::npos || blank < skip) {
        piece = rest.substr(0, room);
        rest.remove_prefix(room);
      } else {
        piece = rest.substr(0, blank);
        rest.remove_prefix(blank);
      }
      while (!piece.empty() && piece.back() == ' ') piece.remove_suffix(1);
      while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
    } else {
      rest = {};
    }
    std::string& out = rows.emplace_back(lead, ' ');
    out += piece;
    lead = indent;
    skip = 0;
  }
}

size_t Indent(std::string_view row) { return row.find_first_not_of(' '); }

// Where the text of an item of a list starts: past its indentation, its mark and the blanks
// after the mark.
size_t ItemText(std::string_view row) {
  const size_t mark_end = row.find(' ', Indent(row));
  if (mark_end == std::string_view::npos) return row.size();
  const size_t text = row.find_first_not_of(' ', mark_end);
  return text == std::string_view::npos ? row.size() : text;
}

// The indentation of the rows a wide row goes on over, when it leaves room for text.
size_t FurtherIndent(std::string_view row, bool item) {
  constexpr size_t kMostIndent = kPageColumns - kMinWrapWidth;
  const size_t indent = Indent(row);
  if (item && ItemText(row) <= kMostIndent) return ItemText(row);
  return indent <= kMostIndent ? indent : 0;
}

// Near the page's width: a row that a text filled to its margin, the page's or one a little
// wider, whose rows would each leave a word or two behind when they wrap.
constexpr size_t kFullFrom = kPageColumns * 3 / 4;
constexpr size_t kFullTo = kPageColumns + kPageColumns / 8;
bool IsFull(size_t columns) { return columns >= kFullFrom && columns <= kFullTo; }

}  // namespace

bool WrapRow(std::string_view row, std::vector<std::string>& rows, bool item) {
  if (row.size() <= kPageColumns) {
    rows.emplace_back(row);
    return false;
  }
  Wrap(row, FurtherIndent(row, item), item ? ItemText(row) : Indent(row), rows);
  return true;
}

void RowFitter::CountWrapped(size_t line) {
  if (wrapped_++ == 0) first_wrapped_line_ = line;
}

void RowFitter::Add(std::string_view row, size_t columns, bool item, size_t line,
                    std::vector<std::string>& rows, std::vector<size_t>& lines) {
  bool joins = false;
  if (held_ > 0 && !item && !row.empty()) {
    const ParagraphRow& first = paragraph_.front();
    const size_t indent = Indent(row);
    joins = IsFull(paragraph_[held_ - 1].columns) && columns <= kFullTo &&
            held_ < kMaxStoryRecords * kPageRows &&
            (indent <= Indent(first.row) || (first.item && indent == ItemText(first.row))) &&
            (held_ < 2 || indent == Indent(paragraph_[1].row));
  }
  if (!joins) Finish(rows, lines);
  if (joins || (IsFull(columns) && !row.empty())) {
    // The rows held keep their room from paragraph to paragraph.
    if (held_ == paragraph_.size()) paragraph_.emplace_back();
    ParagraphRow& held = paragraph_[held_];
    held.row.assign(row);
    held.columns = columns;
    held.line = line;
    held.item = item;
    ++held_;
    if (!IsFull(columns)) Finish(rows, lines);
    return;
  }
  if (WrapRow(row, rows, item)) CountWrapped(line);
  lines.resize(rows.size(), line);
}

void RowFitter::Finish(std::vector<std::string>& rows, std::vector<size_t>& lines) {
  const std::span<const ParagraphRow> paragraph(paragraph_.data(), held_);
  held_ = 0;
  bool wide = false;
  for (const ParagraphRow& held : paragraph) {
    if (held.row.size() <= kPageColumns) continue;
    CountWrapped(held.line);
    wide = true;
  }
  if (wide && paragraph.size() > 1) {
    std::string text = paragraph.front().row;
    for (const ParagraphRow& held : paragraph.subspan(1)) {
      // A word broken after its hyphen ("какая-" and "то") is put together again.
      const bool hyphen = text.size() >= 2 && text.back() == '-' &&
                          std::isalpha(static_cast<unsigned char>(text[text.size() - 2]));
      if (!hyphen) text += ' ';
      text += std::string_view(held.row).substr(Indent(held.row));
    }
    const size_t indent = Indent(paragraph[1].row);
    const size_t first = rows.size();
    const bool item = paragraph.front().item;
    Wrap(text, indent <= kPageColumns - kMinWrapWidth ? indent : 0,
         item ? ItemText(text) : Indent(text), rows);
    // Filled again, the rows no longer follow the lines one to one; they are spread evenly
    // over them, first to first and last to last, near enough to point a reader at a place.
    const size_t laid = rows.size() - first;
    for (size_t r = 0; r < laid; ++r) {
      lines.push_back(paragraph[laid == 1 ? 0 : r * (paragraph.size() - 1) / (laid - 1)].line);
    }
  } else {
    for (const ParagraphRow& held : paragraph) {
      WrapRow(held.row, rows, held.item);
      lines.resize(rows.size(), held.line);
    }
  }
}

void RowFitter::Clear() {
  held_ = 0;
  wrapped_ = 0;
  first_wrapped_line_ = 0;
}

}  // namespace fnissare
