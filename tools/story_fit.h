// How a story's text is laid on pages of 21 rows of 80 columns: characters become code page 437
// bytes, wide rows wrap, and a tall story goes on over further records.
#pragma once

#include <iconv.h>
#include <locale.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "storage/story_record.h"

namespace fnissare {

// A page shows the seven 240-byte lines of a record as 21 rows of 80 columns.
inline constexpr size_t kPageColumns = 80;
inline constexpr size_t kPageRows = 21;
inline constexpr size_t kTabStop = 8;
// A story longer than this many pages is left out, which bounds what one story holds in memory.
inline constexpr size_t kMaxStoryRecords = 64;

// Whether a byte shows as its glyph on a page. The page acts on bytes 7, 9-13 and 28-31 (bell,
// line advances, cursor moves) instead of showing them; byte 0 marks a continued page.
bool ShowsOnPage(uint8_t byte);

struct RowChanges {
  size_t transliterated = 0;  // characters written as the nearest code page 437 text
  size_t unknown = 0;         // of those, characters that had none and became "?"
  size_t overstrikes = 0;     // backspace sequences resolved to the character that stays
  size_t controls = 0;        // control and invisible formatting characters dropped
  size_t sequences = 0;       // terminal control sequences and colour codes dropped whole
  size_t cp1252 = 0;          // C1 controls read as the code page 1252 characters they stood for
  bool operator==(const RowChanges&) const = default;
};

// Turns lines of UTF-8 text into rows of code page 437 bytes. Transliteration goes through
// iconv under fixed locales, so the result does not depend on the user's environment.
class RowMapper {
 public:
  RowMapper();
  ~RowMapper();
  RowMapper(const RowMapper&) = delete;
  RowMapper& operator=(const RowMapper&) = delete;

  // `row` receives the line with tabs expanded to stops every 8 columns and trailing blanks
  // removed. Returns the offset of the first byte that is not UTF-8, or npos.
  size_t Map(std::string_view line, std::string& row, RowChanges& changes);
  // How many characters of the line last mapped show as more than a blank, as a reader
  // counts them: an overstruck column is one, dropped controls are none.
  size_t Visible() const;

 private:
  struct Replacement {
    std::string bytes;
    bool unknown = false;
  };
  const Replacement& Transliterate(char32_t code_point);

  iconv_t converter_;
  // What bytes 0x80-0x9F are in code page 1252, which text moved to UTF-8 as if it were
  // ISO-8859-1 holds as C1 controls; 0 where that code page has nothing.
  std::array<char32_t, 32> cp1252_{};
  std::vector<char32_t> cells_;  // the columns of the line being mapped; a tab is one cell
  // Accented letters lose their accents under the first; Cyrillic is spelt out under the
  // second, which falls back to "?" for accents.
  locale_t utf8_locale_;
  locale_t c_locale_;
  std::unordered_map<char32_t, Replacement> cache_;
};

// Appends `row`, wrapped at the last blank that leaves at most 80 columns (a longer word is
// cut), the further rows indented like the first. Returns whether it wrapped.
bool WrapRow(std::string_view row, std::vector<std::string>& rows);

// Where each page ends (one past its last row) when `rows` are laid on pages. A page that
// goes on ends after a blank row near its end when there is one, and its last row leaves room
// for the note that says so; the next page never starts with a blank row. The last page holds
// at least four rows of text where the rows before it can spare them.
std::vector<size_t> PageEnds(std::span<const std::string> rows);

// The record of one page. A page that goes on in the next record fills its unused rows with
// byte 0, shows kGoesOnNote at the right of its last row and ends in the continuation mark;
// the zeros and the mark show as blanks.
void LayPage(std::span<const std::string> rows, bool continued, std::string& record);

// Whether a record ends in the continuation mark. Its rows are then the ones before the
// trailing rows of byte 0, blank rows included.
bool IsContinued(std::string_view record);

}  // namespace fnissare
