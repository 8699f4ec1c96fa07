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

std::optional<uint8_t> Composed(char32_t base, char32_t mark) {
  for (const Composition& c : kCompositions) {
    if (c.base == base && c.mark == mark) return UnicodeToCp437(c.letter);
  }
  return std::nullopt;
}

}  // namespace

bool ShowsOnPage(uint8_t byte) {
  return std::find(kHiddenBytes.begin(), kHiddenBytes.end(), byte) == kHiddenBytes.end();
}

RowMapper::RowMapper()
    : converter_(::iconv_open("IBM437//TRANSLIT", "UTF-8")),
      utf8_locale_(::newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t{})),
      c_locale_(::newlocale(LC_CTYPE_MASK, "C", locale_t{})) {}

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
  row.clear();
  // The last character put in the row, where its bytes start, and how it was counted, so that
  // a backspace can strike it over.
  char32_t last = 0;
  size_t last_start = std::string::npos;
  int last_count = 0;  // 0 as it is, 1 transliterated, 2 unknown
  bool backspace = false;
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
    if (c == U'\b') {
      if (backspace || last_start == std::string::npos) {
        ++changes.controls;
      } else {
        backspace = true;
      }
      continue;
    }
    if (c == U'\t') {
      if (backspace) ++changes.controls;
      backspace = false;
      row.append(kTabStop - row.size() % kTabStop, ' ');
      last_start = std::string::npos;
      continue;
    }
    if (ActsOnTerminal(c)) {
      ++changes.controls;
      continue;
    }
    if (c >= kFirstMark && c <= kLastMark && !backspace && last_start != std::string::npos &&
        last_count == 0) {
      if (std::optional<uint8_t> letter = Composed(last, c)) {
        row.resize(last_start);
        row += static_cast<char>(*letter);
        last = Cp437ToUnicode(*letter);
        continue;
      }
    }
    if (backspace) {
      // "_\bX" underlines and "X\bX" emboldens: either way X is what shows.
      backspace = false;
      ++changes.overstrikes;
      if (c == U'_' && last != U'_') c = last;
      row.resize(last_start);
      if (last_count > 0) --changes.transliterated;
      if (last_count > 1) --changes.unknown;
    }
    last = c;
    last_start = row.size();
    if (c >= 0x20 && c < 0x7F) {
      row += static_cast<char>(c);
      last_count = 0;
    } else if (std::optional<uint8_t> byte = UnicodeToCp437(c); byte && ShowsOnPage(*byte)) {
      row += static_cast<char>(*byte);
      last_count = 0;
    } else {
      const Replacement& replacement = Transliterate(c);
      row += replacement.bytes;
      ++changes.transliterated;
      last_count = 1;
      if (replacement.unknown) {
        ++changes.unknown;
        last_count = 2;
      }
    }
  }
  if (backspace) ++changes.controls;
  while (!row.empty() && row.back() == ' ') row.pop_back();
  return std::string::npos;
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

std::vector<size_t> PageEnds(std::span<const std::string> rows) {
  std::vector<size_t> ends;
  size_t begin = 0;
  while (rows.size() - begin > kPageRows) {
    size_t room = kPageRows;
    if (rows[begin + kPageRows - 1].size() > kPageColumns - kContinuationMark.size()) --room;
    size_t end = begin + room;
    for (size_t row = begin + room; row-- > begin + room - kBlankReach;) {
      if (rows[row].empty()) {
        end = row + 1;
        break;
      }
    }
    ends.push_back(end);
    begin = end;
  }
  ends.push_back(rows.size());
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
    record.replace(kRecordBytes - kContinuationMark.size(), kContinuationMark.size(),
                   kContinuationMark);
  }
}

bool IsContinued(std::string_view record) {
  return record.size() == kRecordBytes && record.ends_with(kContinuationMark);
}

}  // namespace fnissare
