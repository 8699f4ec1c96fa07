#include "pack/row_mapper.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <optional>

#include "pack/page_shape.h"
#include "text/cp437.h"
#include "text/shown_text.h"

namespace fnissare {
namespace {

const auto kNoConverter = reinterpret_cast<iconv_t>(-1);
constexpr size_t kCacheLimit = 4096;  // different characters remembered; enough for any script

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

}  // namespace fnissare
