/*
 * Spells letters in Latin script through ICU, either a whole Cyrillic or Greek word at a time or
 * one letter at a time, and sorts characters by script. Word hands the word to one transliterator.
 * Letter tries the Esperanto spelling if asked, then a form code page 437 has, then plain ASCII.
 * Both share the lazily filled Icu object, so neither needs a set-up call. A failure inside ICU
 * raises no error: it shows as an empty string, or as no value from Composed.
 */
#include "latin_letters.h"

#include <unicode/normalizer2.h>
#include <unicode/translit.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/uscript.h>

#include <optional>

#include "text/cp437.h"

namespace fnissare {
namespace {

// Russian and Bulgarian as the BGN/PCGN romanisations spell them (ж zh, х kh, ц ts, ш sh, a
// capital at a word's start as Zh, all-capital words in capitals); letters of other Cyrillic
// alphabets, which those leave, as the scholarly romanisation does.
constexpr char16_t kRussian[] = u"Russian-Latin/BGN; Cyrillic-Latin";
constexpr char16_t kBulgarian[] = u"Bulgarian-Latin/BGN; Cyrillic-Latin";
constexpr char16_t kGreek[] = u"Greek-Latin";
constexpr char16_t kAscii[] = u"Latin-ASCII";
// Esperanto's x-system, as Esperanto texts written for plain ASCII spell its letters. ICU has
// no transliterator for it.
constexpr char16_t kEsperantoRules[] =
    u"\\u0109 > cx; \\u011D > gx; \\u0125 > hx; \\u0135 > jx; \\u015D > sx; \\u016D > ux;"
    u"\\u0108 > CX; \\u011C > GX; \\u0124 > HX; \\u0134 > JX; \\u015C > SX; \\u016C > UX;";

// Null when ICU cannot make it, for instance because its data lacks that transform; Get hands the
// null on to its callers.
std::unique_ptr<icu::Transliterator> Make(const char16_t* id) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::Transliterator> made(
      icu::Transliterator::createInstance(icu::UnicodeString(id), UTRANS_FORWARD, status));
  if (U_FAILURE(status)) made.reset();
  return made;
}

std::unique_ptr<icu::Transliterator> MakeFromRules(const char16_t* id, const char16_t* rules) {
  UErrorCode status = U_ZERO_ERROR;
  UParseError error;
  std::unique_ptr<icu::Transliterator> made(icu::Transliterator::createFromRules(
      icu::UnicodeString(id), icu::UnicodeString(rules), UTRANS_FORWARD, error, status));
  if (U_FAILURE(status)) made.reset();
  return made;
}

std::u32string Utf32(const icu::UnicodeString& text) {
  std::u32string out;
  // Steps by code point, not by UTF-16 unit, so a surrogate pair comes out as one char32_t.
  for (int32_t at = 0; at < text.length(); at = text.moveIndex32(at, 1)) {
    out += static_cast<char32_t>(text.char32At(at));
  }
  return out;
}

bool InCp437(char32_t c) { return c < 0x80 || UnicodeToCp437(c).has_value(); }

bool IsEsperanto(char32_t c) {
  constexpr std::u32string_view kLetters =
      U"\u0109\u011D\u0125\u0135\u015D\u016D"
      U"\u0108\u011C\u0124\u0134\u015C\u016C";
  return kLetters.find(c) != std::u32string_view::npos;
}

}  // namespace

Script ScriptOf(char32_t c) {
  const auto code_point = static_cast<UChar32>(c);
  const int8_t type = u_charType(code_point);
  // Tested before the script: many combining marks, such as U+0301, have the script "inherited"
  // and would otherwise come out as kOther.
  if (type == U_NON_SPACING_MARK || type == U_ENCLOSING_MARK || type == U_COMBINING_SPACING_MARK) {
    return Script::kMark;
  }
  UErrorCode status = U_ZERO_ERROR;
  switch (uscript_getScript(code_point, &status)) {
    case USCRIPT_CYRILLIC:
      return Script::kCyrillic;
    case USCRIPT_GREEK:
      return Script::kGreek;
    case USCRIPT_LATIN:
      return Script::kLatin;
    case USCRIPT_COMMON:
    case USCRIPT_INHERITED:
    case USCRIPT_UNKNOWN:
      return Script::kOther;
    default:
      return Script::kUnreadable;
  }
}

// Each transliterator is made when first needed: most texts need none of them.
struct LatinLetters::Icu {
  using Slot = std::optional<std::unique_ptr<icu::Transliterator>>;
  // A slot has three states: empty is not yet tried, a null pointer inside is tried and failed,
  // anything else is ready. A failure is thus remembered and not tried again at each letter.
  Slot russian;
  Slot bulgarian;
  Slot greek;
  Slot ascii;
  Slot esperanto;
  bool normalizers_tried = false;
  const icu::Normalizer2* decompose = nullptr;
  const icu::Normalizer2* compose = nullptr;

  // Whether both are there.
  bool Normalizers() {
    if (!normalizers_tried) {
      normalizers_tried = true;
      UErrorCode status = U_ZERO_ERROR;
      decompose = icu::Normalizer2::getNFDInstance(status);
      compose = icu::Normalizer2::getNFCInstance(status);
      // Cleared together, so that testing one of them answers for both.
      if (U_FAILURE(status)) decompose = compose = nullptr;
    }
    return compose != nullptr;
  }

  static icu::Transliterator* Get(Slot& slot, const char16_t* id) {
    if (!slot) slot = Make(id);
    return slot->get();
  }
  icu::Transliterator* Esperanto() {
    if (!esperanto) esperanto = MakeFromRules(u"Esperanto-x", kEsperantoRules);
    return esperanto->get();
  }
};

LatinLetters::LatinLetters() : icu_(std::make_unique<Icu>()) {}
// Defined here because unique_ptr can delete Icu only where its type is complete.
LatinLetters::~LatinLetters() = default;

// Takes the whole word because the spelling of a letter can depend on its neighbours, as with
// capitals. The language matters for Cyrillic alone; other scripts than Greek and Cyrillic give an
// empty result.
std::u32string LatinLetters::Word(Script script, Cyrillic language, std::u32string_view word) {
  icu::Transliterator* to_latin = nullptr;
  if (script == Script::kGreek) {
    to_latin = Icu::Get(icu_->greek, kGreek);
  } else if (script == Script::kCyrillic) {
    to_latin = language == Cyrillic::kBulgarian ? Icu::Get(icu_->bulgarian, kBulgarian)
                                                : Icu::Get(icu_->russian, kRussian);
  }
  if (!to_latin) return {};
  icu::UnicodeString text = icu::UnicodeString::fromUTF32(
      reinterpret_cast<const UChar32*>(word.data()), static_cast<int32_t>(word.size()));
  to_latin->transliterate(text);
  return Utf32(text);
}

// An empty result means no other spelling was found. With of_text, ĉ becomes cx; without it, the
// accent is dropped and c is left.
std::u32string LatinLetters::Letter(char32_t c, bool of_text) {
  if (of_text && IsEsperanto(c)) {
    if (icu::Transliterator* x_system = icu_->Esperanto()) {
      icu::UnicodeString text(static_cast<UChar32>(c));
      x_system->transliterate(text);
      return Utf32(text);
    }
  }
  char32_t letter = c;
  icu::UnicodeString parts;
  if (icu_->Normalizers() && icu_->decompose->getDecomposition(static_cast<UChar32>(c), parts)) {
    // A letter keeps the one accent code page 437 has it with, or else none.
    const std::u32string split = Utf32(parts);
    // Each mark is tried alone on the base letter, in order. ế splits into e, circumflex and
    // acute; e with circumflex gives ê, which code page 437 has, so the acute is dropped. For ő
    // the only pair is ő itself, which it lacks, so plain o follows below.
    for (size_t at = 1; at < split.size(); ++at) {
      const UChar32 accented = icu_->compose->composePair(static_cast<UChar32>(split[0]),
                                                          static_cast<UChar32>(split[at]));
      if (accented >= 0 && InCp437(static_cast<char32_t>(accented))) {
        return std::u32string(1, static_cast<char32_t>(accented));
      }
    }
    letter = split[0];
    if (InCp437(letter)) return std::u32string(1, letter);
  }
  // Reached by letters without a usable decomposition, such as ł, which becomes l.
  icu::Transliterator* ascii = Icu::Get(icu_->ascii, kAscii);
  if (!ascii) return {};
  icu::UnicodeString text(static_cast<UChar32>(letter));
  ascii->transliterate(text);
  std::u32string out = Utf32(text);
  // ICU leaves what it has no rule for unchanged, so an unchanged letter counts as no spelling.
  if (out == std::u32string(1, letter)) return {};
  return out;
}

// The pair's single letter, if Unicode has one; it need not be in code page 437. composePair
// answers with a negative number when there is none.
std::optional<char32_t> LatinLetters::Composed(char32_t base, char32_t mark) {
  if (!icu_->Normalizers()) return std::nullopt;
  const UChar32 letter =
      icu_->compose->composePair(static_cast<UChar32>(base), static_cast<UChar32>(mark));
  if (letter < 0) return std::nullopt;
  return static_cast<char32_t>(letter);
}

}  // namespace fnissare
