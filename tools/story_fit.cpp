#include "story_fit.h"

#include <algorithm>
#include <array>
#include <optional>

#include "storage/story_record.h"
#include "terminal/cp437.h"
#include "terminal/shown_text.h"

namespace fnissare {
namespace {

constexpr auto kRecordBytes = static_cast<size_t>(kRecordLength);
static_assert(kPageRows * kPageColumns == kRecordBytes);
static_assert(kLineLength % kPageColumns == 0);  // no row straddles two lines

constexpr std::array<uint8_t, 11> kHiddenBytes = {0, 7, 9, 10, 11, 12, 13, 28, 29, 30, 31};
const auto kNoConverter = reinterpret_cast<iconv_t>(-1);
constexpr size_t kCacheLimit = 4096;  // different characters remembered; enough for any script
// A wrapped row keeps its indentation only while that leaves this much room for text.
constexpr size_t kMinWrapWidth = 20;
// A page that goes on may end this many rows early to end after a blank row.
constexpr size_t kBlankReach = 6;

// The combining marks that follow the letter they go with.
constexpr char32_t kFirstMark = 0x300;
constexpr char32_t kLastMark = 0x36F;

// Letters written as a base letter and a combining mark (as some systems store text), for
// the letters code page 437 has whole.
struct Composition {
  char32_t base;
  char32_t mark;
  char32_t letter;
};
constexpr Composition kCompositions[] = {
    {U'C', 0x0327, U'\u00C7'}, {U'u', 0x0308, U'\u00FC'}, {U'e', 0x0301, U'\u00E9'},
    {U'a', 0x0302, U'\u00E2'}, {U'a', 0x0308, U'\u00E4'}, {U'a', 0x0300, U'\u00E0'},
    {U'a', 0x030A, U'\u00E5'}, {U'c', 0x0327, U'\u00E7'}, {U'e', 0x0302, U'\u00EA'},
    {U'e', 0x0308, U'\u00EB'}, {U'e', 0x0300, U'\u00E8'}, {U'i', 0x0308, U'\u00EF'},
    {U'i', 0x0302, U'\u00EE'}, {U'i', 0x0300, U'\u00EC'}, {U'A', 0x0308, U'\u00C4'},
    {U'A', 0x030A, U'\u00C5'}, {U'E', 0x0301, U'\u00C9'}, {U'o', 0x0302, U'\u00F4'},
    {U'o', 0x0308, U'\u00F6'}, {U'o', 0x0300, U'\u00F2'}, {U'u', 0x0302, U'\u00FB'},
    {U'u', 0x0300, U'\u00F9'}, {U'y', 0x0308, U'\u00FF'}, {U'O', 0x0308, U'\u00D6'},
    {U'U', 0x0308, U'\u00DC'}, {U'a', 0x0301, U'\u00E1'}, {U'i', 0x0301, U'\u00ED'},
    {U'o', 0x0301, U'\u00F3'}, {U'u', 0x0301, U'\u00FA'}, {U'n', 0x0303, U'\u00F1'},
    {U'N', 0x0303, U'\u00D1'},
};

std::optional<char32_t> Composed(char32_t base, char32_t mark) {
  for (const Composition& c : kCompositions) {
    if (c.base == base && c.mark == mark) return c.letter;
  }
  return std::nullopt;
}

// Terminal control sequences and colour codes are dropped whole, not their introducer alone.
constexpr char32_t kEscape = 0x1B;
constexpr char32_t kControlSequenceIntroducer = 0x9B;
constexpr char32_t kColourCode = 0x03;  // chat programs' ^C, then the colours as digits

bool ByteIn(std::string_view line, size_t at, uint8_t low, uint8_t high) {
  if (at >= line.size()) return false;
  const auto byte = static_cast<uint8_t>(line[at]);
  return byte >= low && byte <= high;
}

// Where a sequence ends; `whole` when it has its final byte, not cut short by the line's end
// or by a byte that has no place in it.
struct SequenceEnd {
  size_t end;
  bool whole;
};

// `at` is just past the introducer.
SequenceEnd ControlSequenceEnd(std::string_view line, size_t at) {
  while (ByteIn(line, at, 0x30, 0x3F)) ++at;  // parameters
  while (ByteIn(line, at, 0x20, 0x2F)) ++at;  // intermediates
  if (ByteIn(line, at, 0x40, 0x7E)) return {at + 1, true};
  return {at, false};
}

// `at` is just past the ESC.
SequenceEnd EscapeEnd(std::string_view line, size_t at) {
  if (at >= line.size()) return {at, false};
  const char kind = line[at];
  if (kind == '[') return ControlSequenceEnd(line, at + 1);
  if (kind == ']' || kind == 'P' || kind == 'X' || kind == '^' || kind == '_') {
    // A string, which ends in ST (ESC backslash), or for an operating system command also BEL.
    for (size_t i = at + 1; i < line.size(); ++i) {
      if (line[i] == '\a' && kind == ']') return {i + 1, true};
      if (line[i] == '\x1B' && i + 1 < line.size() && line[i + 1] == '\\') return {i + 2, true};
    }
    // Without its end on the line it is taken as the two bytes it starts with, so that a
    // stray introducer does not take the rest of the line with it.
    return {at + 1, true};
  }
  while (ByteIn(line, at, 0x20, 0x2F)) ++at;
  if (ByteIn(line, at, 0x30, 0x7E)) return {at + 1, true};
  return {at, false};
}

// `at` is just past the ^C: a colour of up to two digits, then maybe a comma and a background.
size_t ColourCodeEnd(std::string_view line, size_t at) {
  const auto digits = [line](size_t from) {
    size_t end = from;
    while (end < from + 2 && ByteIn(line, end, '0', '9')) ++end;
    return end;
  };
  size_t end = digits(at);
  if (end > at && ByteIn(line, end, ',', ',') && ByteIn(line, end + 1, '0', '9')) {
    end = digits(end + 1);
  }
  return end;
}

}  // namespace

bool ShowsOnPage(uint8_t byte) {
  return std::find(kHiddenBytes.begin(), kHiddenBytes.end(), byte) == kHiddenBytes.end();
}

RowMapper::RowMapper()
    : converter_(::iconv_open("IBM437//TRANSLIT", "UTF-8")),
      utf8_locale_(::newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t{})),
      c_locale_(::newlocale(LC_CTYPE_MASK, "C", locale_t{})) {
  const iconv_t cp1252 = ::iconv_open("UTF-8", "CP1252");
  if (cp1252 == kNoConverter) return;
  for (size_t at = 0; at < cp1252_.size(); ++at) {
    char byte = static_cast<char>(0x80 + at);
    std::array<char, 8> out;
    char* in = &byte;
    size_t in_left = 1;
    char* to = out.data();
    size_t to_left = out.size();
    if (::iconv(cp1252, &in, &in_left, &to, &to_left) == static_cast<size_t>(-1)) continue;
    size_t length = 0;
    const std::optional<char32_t> c =
        DecodeUtf8(std::string_view(out.data(), out.size() - to_left), length);
    if (c && !ActsOnTerminal(*c)) cp1252_[at] = *c;
  }
  ::iconv_close(cp1252);
}

RowMapper::~RowMapper() {
  if (converter_ != kNoConverter) ::iconv_close(converter_);
  if (utf8_locale_) ::freelocale(utf8_locale_);
  if (c_locale_) ::freelocale(c_locale_);
}

const RowMapper::Replacement& RowMapper::Transliterate(char32_t code_point) {
  if (auto known = cache_.find(code_point); known != cache_.end()) return known->second;
  static const Replacement kUnknown{"?", true};
  Replacement found = kUnknown;
  std::string utf8;
  AppendUtf8(utf8, code_point);
  for (locale_t locale : {utf8_locale_, c_locale_}) {
    if (!locale || converter_ == kNoConverter) continue;
    std::array<char, 32> out;
    char* in = utf8.data();
    size_t in_left = utf8.size();
    char* to = out.data();
    size_t to_left = out.size();
    const locale_t previous = ::uselocale(locale);
    ::iconv(converter_, nullptr, nullptr, nullptr, nullptr);
    const size_t done = ::iconv(converter_, &in, &in_left, &to, &to_left);
    ::uselocale(previous);
    const std::string_view bytes(out.data(), out.size() - to_left);
    const bool shows = std::all_of(bytes.begin(), bytes.end(), [](char c) {
      const auto byte = static_cast<uint8_t>(c);
      return byte >= 0x20 && byte != 0x7F && byte != '?';
    });
    if (done != static_cast<size_t>(-1) && shows) {
      found = {std::string(bytes), false};
      break;
    }
  }
  if (cache_.size() >= kCacheLimit) cache_.clear();
  return cache_.emplace(code_point, std::move(found)).first->second;
}

size_t RowMapper::Map(std::string_view line, std::string& row, RowChanges& changes) {
  // The line is first laid out as a printer would strike it: a backspace moves back one
  // column and what is typed next resolves that column.
  cells_.clear();
  size_t cursor = 0;
  size_t placed = std::string::npos;  // the cell just typed, which a combining mark may join
  size_t moved_back = 0;              // backspaces not yet typed over
  size_t pos = 0;
  while (pos < line.size()) {
    // Most text is ASCII, which needs no decoding.
    char32_t c = static_cast<uint8_t>(line[pos]);
    if (c < 0x80) {
      ++pos;
    } else {
      size_t length = 0;
      std::optional<char32_t> decoded = DecodeUtf8(line.substr(pos), length);
      if (!decoded) return pos;
      pos += length;
      c = *decoded;
    }
    if (c == kEscape) {
      const SequenceEnd sequence = EscapeEnd(line, pos);
      if (sequence.end > pos) {
        ++changes.sequences;
        pos = sequence.end;
        continue;
      }
    } else if (c == kControlSequenceIntroducer) {
      if (const SequenceEnd sequence = ControlSequenceEnd(line, pos); sequence.whole) {
        ++changes.sequences;
        pos = sequence.end;
        continue;
      }
    } else if (c == kColourCode) {
      ++changes.sequences;
      pos = ColourCodeEnd(line, pos);
      continue;
    }
    if (c >= 0x80 && c < 0xA0 && cp1252_[c - 0x80] != 0) {
      c = cp1252_[c - 0x80];
      ++changes.cp1252;
    }
    if (c == U'\b') {
      if (cursor == 0 || cells_[cursor - 1] == U'\t') {
        ++changes.controls;
      } else {
        --cursor;
        ++moved_back;
      }
      placed = std::string::npos;
      continue;
    }
    if (c == U'\t') {
      changes.controls += moved_back;
      moved_back = 0;
      cells_.push_back(c);
      cursor = cells_.size();
      placed = std::string::npos;
      continue;
    }
    if (ActsOnTerminal(c)) {
      ++changes.controls;
      continue;
    }
    if (c >= kFirstMark && c <= kLastMark && placed != std::string::npos) {
      if (std::optional<char32_t> letter = Composed(cells_[placed], c)) {
        cells_[placed] = *letter;
        continue;
      }
    }
    if (cursor < cells_.size()) {
      // "_\bX" underlines and "X\bX" emboldens: either way X is what shows.
      char32_t& under = cells_[cursor];
      ++changes.overstrikes;
      --moved_back;
      if (c == U'_' && under != U'_') c = under;
      under = c;
    } else {
      cells_.push_back(c);
    }
    placed = cursor++;
  }
  changes.controls += moved_back;

  row.clear();
  for (const char32_t c : cells_) {
    if (c == U'\t') {
      row.append(kTabStop - row.size() % kTabStop, ' ');
    } else if (c >= 0x20 && c < 0x7F) {
      row += static_cast<char>(c);
    } else if (std::optional<uint8_t> byte = UnicodeToCp437(c); byte && ShowsOnPage(*byte)) {
      row += static_cast<char>(*byte);
    } else {
      const Replacement& replacement = Transliterate(c);
      row += replacement.bytes;
      ++changes.transliterated;
      if (replacement.unknown) ++changes.unknown;
    }
  }
  while (!row.empty() && row.back() == ' ') row.pop_back();
  return std::string::npos;
}

size_t RowMapper::Visible() const {
  // The blanks of other scripts are transliterated to blanks.
  return static_cast<size_t>(std::count_if(cells_.begin(), cells_.end(), [](char32_t c) {
    return c != U' ' && c != U'\t' && c != U'\u00A0' && c != U'\u1680' &&
           !(c >= U'\u2000' && c <= U'\u200A') && c != U'\u202F' && c != U'\u205F' &&
           c != U'\u3000';
  }));
}

bool WrapRow(std::string_view row, std::vector<std::string>& rows) {
  if (row.size() <= kPageColumns) {
    rows.emplace_back(row);
    return false;
  }
  const size_t text_start = row.find_first_not_of(' ');
  const size_t indent = text_start <= kPageColumns - kMinWrapWidth ? text_start : 0;
  std::string_view rest = row;
  size_t lead = 0;           // blanks put before the rest: none on the first row
  size_t skip = text_start;  // blanks at the start of the rest that are not places to wrap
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
  return true;
}

namespace {

// Text on the last row of a page that goes on ends a blank before the note.
constexpr size_t kNoteRowText = kGoesOnNoteAt % kPageColumns - 1;
static_assert(kGoesOnNoteAt / kPageColumns == kPageRows - 1);  // the note is on the last row
// The last page of a split story holds at least this many rows of text where it can.
constexpr size_t kLastPageText = 4;

// Where a page from `begin` ends when it may end no later than `latest`: never so that the
// next page starts with a blank row, which belongs at the end of this one, and after a blank
// row near `latest` when there is one.
size_t BreakBefore(std::span<const std::string> rows, size_t begin, size_t latest) {
  size_t end_found = 0;
  for (size_t end = latest; end > begin; --end) {
    if (rows[end].empty()) continue;
    const bool near = end + kBlankReach > latest;
    if (near && rows[end - 1].empty()) return end;
    if (end_found == 0) end_found = end;
    if (!near) break;
  }
  // A run of blank rows longer than a page cannot help starting one.
  return end_found != 0 ? end_found : latest;
}

size_t TextRows(std::span<const std::string> rows) {
  return static_cast<size_t>(
      std::count_if(rows.begin(), rows.end(), [](const std::string& row) { return !row.empty(); }));
}

}  // namespace

std::vector<size_t> PageEnds(std::span<const std::string> rows) {
  std::vector<size_t> ends;
  size_t begin = 0;
  while (rows.size() - begin > kPageRows) {
    size_t latest = begin + kPageRows;
    if (rows[latest - 1].size() > kNoteRowText) --latest;
    begin = BreakBefore(rows, begin, latest);
    ends.push_back(begin);
  }
  ends.push_back(rows.size());
  if (ends.size() == 1 || TextRows(rows.subspan(begin)) >= kLastPageText) return ends;

  // A last page of a row or two, often only the attribution, reads as lost: the page before
  // gives it some of its rows.
  const size_t before = ends.size() > 2 ? ends[ends.size() - 3] : 0;
  size_t latest = begin;
  for (size_t text = TextRows(rows.subspan(begin)); text < kLastPageText && latest > before + 1;) {
    if (!rows[--latest].empty()) ++text;
  }
  if (TextRows(rows.subspan(latest)) < kLastPageText) return ends;
  size_t end = BreakBefore(rows, before, latest);
  if (rows.size() - end > kPageRows) end = latest;
  if (rows.size() - end <= kPageRows) ends[ends.size() - 2] = end;
  return ends;
}

void LayPage(std::span<const std::string> rows, bool continued, std::string& record) {
  record.assign(kRecordBytes, continued ? '\0' : ' ');
  for (size_t r = 0; r < rows.size(); ++r) {
    const size_t start = r * kPageColumns;
    record.replace(start, kPageColumns, kPageColumns, ' ');
    record.replace(start, rows[r].size(), rows[r]);
  }
  if (continued) {
    record.replace(kGoesOnNoteAt, kGoesOnNote.size(), kGoesOnNote);
    record.replace(kRecordBytes - kContinuationMark.size(), kContinuationMark.size(),
                   kContinuationMark);
  }
}

bool IsContinued(std::string_view record) {
  return record.size() == kRecordBytes && record.ends_with(kContinuationMark);
}

}  // namespace fnissare
