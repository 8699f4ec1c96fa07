#include "pack/story_fit.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <optional>

#include "storage/story_record.h"
#include "text/cp437.h"
#include "text/shown_text.h"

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

// What the romanisation of Russian marks that a reader here does without: the soft and hard
// signs, and the dot between letters that are not to be read as one (t·s, not ts for ц).
constexpr std::u32string_view kLeftOut = U"\u02B9\u02BA\u00B7";

bool ShowsAsIs(char32_t c) {
  if (c >= 0x20 && c < 0x7F) return true;
  const std::optional<uint8_t> byte = UnicodeToCp437(c);
  return byte && ShowsOnPage(*byte);
}

// The blocks of marks that join the letter before them, as accents do.
bool IsCombining(char32_t c) {
  return (c >= 0x300 && c <= 0x36F) || (c >= 0x483 && c <= 0x489) || (c >= 0x1AB0 && c <= 0x1AFF) ||
         (c >= 0x1DC0 && c <= 0x1DFF) || (c >= 0x20D0 && c <= 0x20FF) ||
         (c >= 0xFE20 && c <= 0xFE2F);
}

// Only Russian has ы, э and ё; Bulgarian has ъ for a vowel and ѝ, where Russian's ъ comes
// before е, ё, ю and я alone.
constexpr std::u32string_view kRussianOnly = U"ыЫэЭёЁ";
constexpr std::u32string_view kAfterHardSign = U"еЕёЁюЮяЯ";
constexpr std::u32string_view kTelling = U"ыЫэЭёЁъЪѝЍ";

constexpr char32_t kFirstGreek = 0x370;  // no Greek or Cyrillic letter comes before it

bool IsGreekOrCyrillic(char32_t c) {
  return (c >= 0x370 && c <= 0x52F) || (c >= 0x1C80 && c <= 0x1C8F) ||
         (c >= 0x1F00 && c <= 0x1FFF) || (c >= 0x2DE0 && c <= 0x2DFF) ||
         (c >= 0xA640 && c <= 0xA69F);
}

bool IsGreekLetter(char32_t c) {
  return (c >= 0x370 && c <= 0x3FF) || (c >= 0x1F00 && c <= 0x1FFF);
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

// `at` is just past the introducer of a control string (an operating system command, a device
// control string, SOS, PM or APC), which ends in ST, as ESC backslash or in its 8-bit form, or
// for an operating system command also in BEL. One without its end on the line takes the rest
// of the line, as its text would otherwise stand in the story; `whole` says it had its end.
SequenceEnd StringEnd(std::string_view line, size_t at, bool bell_ends) {
  constexpr std::string_view kStringTerminator = "\xC2\x9C";  // U+009C
  for (size_t i = at; i < line.size(); ++i) {
    if (line[i] == '\a' && bell_ends) return {i + 1, true};
    if (line[i] == '\x1B' && i + 1 < line.size() && line[i + 1] == '\\') return {i + 2, true};
    if (line.substr(i).starts_with(kStringTerminator)) return {i + kStringTerminator.size(), true};
  }
  return {line.size(), false};
}

constexpr char32_t kOperatingSystemCommand = 0x9D;

// The 8-bit forms of ESC P, ESC X, ESC ], ESC ^ and ESC _.
bool StartsString(char32_t c) {
  return c == 0x90 || c == 0x98 || c == kOperatingSystemCommand || c == 0x9E || c == 0x9F;
}

// `at` is just past the ESC.
SequenceEnd EscapeEnd(std::string_view line, size_t at) {
  if (at >= line.size()) return {at, false};
  const char kind = line[at];
  if (kind == '[') return ControlSequenceEnd(line, at + 1);
  if (kind == ']' || kind == 'P' || kind == 'X' || kind == '^' || kind == '_') {
    return StringEnd(line, at + 1, kind == ']');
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

bool IsCyrillicLetter(char32_t c) {
  return (c >= 0x400 && c <= 0x481) || (c >= 0x48A && c <= 0x52F);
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

const RowMapper::Replacement& RowMapper::Transliterate(char32_t code_point, bool of_text) {
  const char32_t key = of_text ? code_point : code_point | 0x80000000;
  if (auto known = cache_.find(key); known != cache_.end()) return known->second;
  static const Replacement kUnknown{"?", 1};
  Replacement found = kUnknown;
  const Script script = ScriptOf(code_point);
  if (script == Script::kLatin) {
    const std::u32string latin = letters_.Letter(code_point, of_text);
    if (!latin.empty() && std::all_of(latin.begin(), latin.end(), ShowsAsIs)) {
      found = {};
      for (const char32_t c : latin) found.bytes += static_cast<char>(*UnicodeToCp437(c));
    }
  }
  std::string utf8;
  AppendUtf8(utf8, code_point);
  for (locale_t locale : {utf8_locale_, c_locale_}) {
    if (found.unknown == 0 || script == Script::kUnreadable) break;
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
    if (done != static_cast<size_t>(-1) && shows) found = {std::string(bytes), 0};
  }
  if (cache_.size() >= kCacheLimit) cache_.clear();
  return cache_.emplace(key, std::move(found)).first->second;
}

const RowMapper::Replacement& RowMapper::SpellWord(Script script, Cyrillic language,
                                                   std::u32string_view word) {
  word_.assign(1, script == Script::kGreek ? U'g' : language == Cyrillic::kBulgarian ? U'b' : U'r');
  word_ += word;
  if (auto known = words_.find(word_); known != words_.end()) return known->second;
  std::u32string latin = letters_.Word(script, language, word);
  if (latin.empty()) latin = word;
  Replacement found;
  for (const char32_t c : latin) {
    if (script == Script::kCyrillic && kLeftOut.find(c) != std::u32string_view::npos) continue;
    if (ShowsAsIs(c)) {
      found.bytes += static_cast<char>(*UnicodeToCp437(c));
    } else {
      const Replacement& part = Transliterate(c, false);
      found.bytes += part.bytes;
      found.unknown += part.unknown;
    }
  }
  found.unknown = std::min(found.unknown, word.size());
  if (words_.size() >= kCacheLimit) words_.clear();
  return words_.emplace(word_, std::move(found)).first->second;
}

void RowMapper::NoteLetter(char32_t c, size_t at) {
  if (!IsGreekOrCyrillic(c)) return;
  first_alphabet_ = std::min(first_alphabet_, at);
  if (!IsGreekLetter(c)) cyrillic_ = true;
  if (kTelling.find(c) != std::u32string_view::npos || (IsGreekLetter(c) && !UnicodeToCp437(c))) {
    telling_ = true;
  }
}

void RowMapper::ReadLetters(Cyrillic& language, bool& greek_text) {
  bool russian = false;
  bool bulgarian = false;
  greek_text = false;
  for (size_t at = first_alphabet_; telling_ && at < cells_.size(); ++at) {
    const char32_t c = cells_[at];
    if (c < kFirstGreek) continue;
    if (IsGreekLetter(c) && !UnicodeToCp437(c)) greek_text = true;
    if (kRussianOnly.find(c) != std::u32string_view::npos) russian = true;
    if (c == U'ѝ' || c == U'Ѝ') bulgarian = true;
    if (c == U'ъ' || c == U'Ъ') {
      const char32_t next = at + 1 < cells_.size() ? cells_[at + 1] : U' ';
      (kAfterHardSign.find(next) == std::u32string_view::npos ? bulgarian : russian) = true;
    }
  }
  guessed_language_ = false;
  guessing_ = false;
  if (russian != bulgarian) {
    story_language_ = told_language_ = russian ? Cyrillic::kRussian : Cyrillic::kBulgarian;
  } else if (!story_language_) {
    guessing_ = cyrillic_;
  }
  language = RowMapper::language();
}

size_t RowMapper::Map(std::string_view line, std::string& row, RowChanges& changes) {
  // The line is first laid out as a printer would strike it: a backspace moves back one
  // column and what is typed next resolves that column.
  cells_.clear();
  first_alphabet_ = std::string::npos;
  cyrillic_ = false;
  telling_ = false;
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
    } else if (StartsString(c)) {
      // One that code page 1252 has a letter for is a string only with its end on the line.
      const SequenceEnd sequence = StringEnd(line, pos, c == kOperatingSystemCommand);
      if (sequence.whole || cp1252_[c - 0x80] == 0) {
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
    if (c >= 0x300 && placed != std::string::npos && IsCombining(c)) {
      if (std::optional<char32_t> letter = letters_.Composed(cells_[placed], c)) {
        cells_[placed] = *letter;
        if (*letter >= kFirstGreek) NoteLetter(*letter, placed);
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
    // Cheaply past the letters every text has: none of them is Greek or Cyrillic.
    if (c >= kFirstGreek) NoteLetter(c, cursor);
    placed = cursor++;
  }
  changes.controls += moved_back;

  Cyrillic language = told_language_;
  bool greek_text = false;
  ReadLetters(language, greek_text);
  row.clear();
  const std::u32string_view cells(cells_.data(), cells_.size());
  bool spelt = false;  // whether a character became other than one byte
  bool tabbed = false;
  for (size_t at = 0; at < cells.size(); ++at) {
    const char32_t c = cells[at];
    if (c == U'\t') {
      row.append(kTabStop - row.size() % kTabStop, ' ');
      tabbed = true;
      continue;
    }
    if (c >= 0x20 && c < 0x7F) {
      row += static_cast<char>(c);
      continue;
    }
    if (!(greek_text && IsGreekLetter(c))) {
      if (std::optional<uint8_t> byte = UnicodeToCp437(c); byte && ShowsOnPage(*byte)) {
        row += static_cast<char>(*byte);
        continue;
      }
    }
    spelt = true;
    const Script script = IsGreekOrCyrillic(c) ? ScriptOf(c) : Script::kOther;
    if (script == Script::kCyrillic || script == Script::kGreek) {
      // A word is spelt whole: how a letter is written depends on the letters around it.
      size_t end = at + 1;
      for (; end < cells.size(); ++end) {
        const Script next = ScriptOf(cells[end]);
        if (next != script && next != Script::kMark) break;
      }
      const std::u32string_view word = cells.substr(at, end - at);
      const size_t from = row.size();
      const Replacement& replacement = SpellWord(script, language, word);
      row += replacement.bytes;
      changes.transliterated += word.size();
      changes.unknown += replacement.unknown;
      if (guessing_ && script == Script::kCyrillic && !guessed_language_) {
        // Only a word the two languages spell differently makes the guess count.
        const Cyrillic other =
            language == Cyrillic::kRussian ? Cyrillic::kBulgarian : Cyrillic::kRussian;
        guessed_language_ =
            SpellWord(script, other, word).bytes != std::string_view(row).substr(from);
      }
      at = end - 1;
      continue;
    }
    const Replacement& replacement = Transliterate(c);
    row += replacement.bytes;
    ++changes.transliterated;
    changes.unknown += replacement.unknown;
  }
  while (!row.empty() && row.back() == ' ') row.pop_back();
  // Each cell was one byte, a tab excepted, unless a character was spelt.
  columns_ = row.size();
  if (spelt) {
    const size_t last = cells.find_last_not_of(U" \t");
    columns_ = last == std::u32string_view::npos ? 0 : last + 1;
    if (tabbed && columns_ > 0) {
      size_t column = 0;
      for (const char32_t c : cells.substr(0, columns_)) {
        column = c == U'\t' ? column + kTabStop - column % kTabStop : column + 1;
      }
      columns_ = column;
    }
  }
  return std::string::npos;
}

namespace {

// The marks that start an item of a list, or a line of dialogue, after a row's indentation.
constexpr std::u32string_view kItemMarks = U"-*\u2022\u2013\u2014";

bool IsDigit(char32_t c) { return c >= U'0' && c <= U'9'; }

bool IsLetter(char32_t c) {
  return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z') || IsCyrillicLetter(c);
}

}  // namespace

bool RowMapper::StartsItem() const {
  const std::u32string_view cells(cells_.data(), cells_.size());
  size_t at = cells.find_first_not_of(U" \t");
  if (at == std::u32string_view::npos) return false;
  const size_t mark = at;
  if (kItemMarks.find(cells[at]) != std::u32string_view::npos) {
    ++at;
  } else if (IsDigit(cells[at])) {
    // A number of a few digits: a year ("1999.") is no item.
    while (at < cells.size() && at - mark < 3 && IsDigit(cells[at])) ++at;
    if (at == cells.size() || (cells[at] != U'.' && cells[at] != U')')) return false;
    ++at;
  } else if (IsLetter(cells[at]) && at + 1 < cells.size() && cells[at + 1] == U')') {
    at += 2;
  } else {
    return false;
  }
  return at < cells.size() && (cells[at] == U' ' || cells[at] == U'\t');
}

size_t RowMapper::Visible() const {
  // The blanks of other scripts are transliterated to blanks.
  return static_cast<size_t>(std::count_if(cells_.begin(), cells_.end(), [](char32_t c) {
    return c != U' ' && c != U'\t' && c != U'\u00A0' && c != U'\u1680' &&
           !(c >= U'\u2000' && c <= U'\u200A') && c != U'\u202F' && c != U'\u205F' &&
           c != U'\u3000';
  }));
}

namespace {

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

void RowFitter::Wrapped(size_t line) {
  if (wrapped_++ == 0) first_wrapped_line_ = line;
}

void RowFitter::Add(std::string_view row, size_t columns, bool item, size_t line,
                    std::vector<std::string>& rows, std::vector<size_t>& lines) {
  bool joins = false;
  if (held_ > 0 && !item && !row.empty()) {
    const Held& first = paragraph_.front();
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
    Held& held = paragraph_[held_];
    held.row.assign(row);
    held.columns = columns;
    held.line = line;
    held.item = item;
    ++held_;
    if (!IsFull(columns)) Finish(rows, lines);
    return;
  }
  if (WrapRow(row, rows, item)) Wrapped(line);
  lines.resize(rows.size(), line);
}

void RowFitter::Finish(std::vector<std::string>& rows, std::vector<size_t>& lines) {
  const std::span<const Held> paragraph(paragraph_.data(), held_);
  held_ = 0;
  bool wide = false;
  for (const Held& held : paragraph) {
    if (held.row.size() <= kPageColumns) continue;
    Wrapped(held.line);
    wide = true;
  }
  if (wide && paragraph.size() > 1) {
    std::string text = paragraph.front().row;
    for (const Held& held : paragraph.subspan(1)) {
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
    for (const Held& held : paragraph) {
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

namespace {

// Text on the last row of a page that goes on ends a blank before the note.
constexpr size_t kNoteRowText = kGoesOnNoteAt % kPageColumns - 1;
static_assert(kGoesOnNoteAt / kPageColumns == kPageRows - 1);  // the note is on the last row
// The last page of a split story holds at least this many rows of text where it can.
constexpr size_t kLastPageText = 4;

// A run of rows with text, from its first row to one past its last.
struct Run {
  size_t begin;
  size_t end;
};

// Whether a page that ends at `end` cuts a run of rows with text in two.
bool Cuts(std::span<const std::string> rows, size_t end) {
  return end > 0 && end < rows.size() && !rows[end - 1].empty() && !rows[end].empty();
}

Run RunAround(std::span<const std::string> rows, size_t end) {
  Run run{end, end};
  while (run.begin > 0 && !rows[run.begin - 1].empty()) --run.begin;
  while (run.end < rows.size() && !rows[run.end].empty()) ++run.end;
  return run;
}

// Whether a page of its own holds the run whole. A page that goes on after it holds a row
// less, as the blank rows after the run cannot start the next page.
bool FitsAPage(std::span<const std::string> rows, Run run) {
  const size_t height = run.end - run.begin;
  return height < kPageRows || (height == kPageRows && run.end == rows.size());
}

size_t Drawn(std::string_view row) {
  return static_cast<size_t>(
      std::count_if(row.begin(), row.end(), [](char c) { return c != ' '; }));
}

// Where a page from `begin` ends when it may end no later than `latest`: never so that the
// next page starts with a blank row, which belongs at the end of this one, and after a blank
// row near `latest` when there is one; else before the run of rows it would cut, or, when
// the run is taller than a page, where the rows on either side of the break draw the fewest
// columns.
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
  if (end_found == 0) return latest;
  if (!Cuts(rows, end_found)) return end_found;
  const Run run = RunAround(rows, end_found);
  if (FitsAPage(rows, run)) {
    if (run.begin > begin) return run.begin;
    // The run starts the page, and the blank rows after it are more than the page has room
    // for: they start the next page rather than the run being cut.
    if (run.end <= latest) return latest;
  }
  const auto drawn = [rows](size_t end) { return Drawn(rows[end - 1]) + Drawn(rows[end]); };
  const size_t lowest = std::max({begin, run.begin, latest - std::min(latest, kBlankReach)}) + 1;
  size_t best = end_found;
  for (size_t end = end_found; end-- > lowest;) {
    if (drawn(end) < drawn(best)) best = end;
  }
  return best;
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
  if (rows.size() - end > kPageRows || rows[end].empty()) return ends;
  // A page that ends after a blank row may end after another, but never inside a run instead;
  // nor is a run a page holds cut for it.
  if (Cuts(rows, end) && (rows[begin - 1].empty() || FitsAPage(rows, RunAround(rows, end)))) {
    return ends;
  }
  ends[ends.size() - 2] = end;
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
