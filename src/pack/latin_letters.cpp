#include "pack/latin_letters.h"

#include <dlfcn.h>
#include <unicode/uchar.h>
#include <unicode/unorm2.h>
#include <unicode/uscript.h>
#include <unicode/utrans.h>
#include <unicode/uvernum.h>

#include <array>
#include <cstdlib>
#include <optional>
#include <string>

#include "text/cp437.h"

// ICU names its functions after its version (u_charType_72); the headers know the names.
#define FNISSARE_ICU_NAME(function) FNISSARE_ICU_SPELT(function)
#define FNISSARE_ICU_SPELT(function) #function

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

// What the letters use of ICU. Its libraries are opened the first time a text needs them and
// kept for the rest of the run: most collections need none of them, and opening them costs a
// packer a third more memory than it needs otherwise.
struct IcuFunctions {
  decltype(&u_charType) char_type;
  decltype(&uscript_getScript) script;
  decltype(&unorm2_getNFDInstance) nfd;
  decltype(&unorm2_getNFCInstance) nfc;
  decltype(&unorm2_getDecomposition) decomposition;
  decltype(&unorm2_composePair) compose_pair;
  decltype(&utrans_openU) open;
  decltype(&utrans_close) close;
  decltype(&utrans_transUChars) transliterate;
};

template <typename Function>
bool Find(void* library, const char* name, Function& function) {
  function = reinterpret_cast<Function>(::dlsym(library, name));
  return function != nullptr;
}

std::string& IcuFailureText() {
  static std::string failure;
  return failure;
}

// The name ICU's library is opened by.
std::string IcuLibrary(const char* name) {
#ifdef FNISSARE_TEST_SEAMS
  // Test builds only: ICU looked for in this folder, for a test to see a packer without it.
  if (const char* folder = std::getenv("FNISSARE_TEST_ICU_FOLDER")) {
    return std::string(folder) + "/" + name;
  }
#endif
  return name;
}

std::optional<IcuFunctions> OpenIcu() {
  const auto failed = [] {
    const char* why = ::dlerror();
    IcuFailureText() = why ? why : "ICU lacks a function";
    return std::nullopt;
  };
  // The i18n library's own dependencies bring in the common one.
  void* i18n =
      ::dlopen(IcuLibrary("libicui18n.so." U_ICU_VERSION_SHORT).c_str(), RTLD_NOW | RTLD_LOCAL);
  void* common =
      i18n ? ::dlopen(IcuLibrary("libicuuc.so." U_ICU_VERSION_SHORT).c_str(), RTLD_NOW | RTLD_LOCAL)
           : nullptr;
  if (!common) return failed();
  IcuFunctions icu{};
  const bool found = Find(common, FNISSARE_ICU_NAME(u_charType), icu.char_type) &&
                     Find(common, FNISSARE_ICU_NAME(uscript_getScript), icu.script) &&
                     Find(common, FNISSARE_ICU_NAME(unorm2_getNFDInstance), icu.nfd) &&
                     Find(common, FNISSARE_ICU_NAME(unorm2_getNFCInstance), icu.nfc) &&
                     Find(common, FNISSARE_ICU_NAME(unorm2_getDecomposition), icu.decomposition) &&
                     Find(common, FNISSARE_ICU_NAME(unorm2_composePair), icu.compose_pair) &&
                     Find(i18n, FNISSARE_ICU_NAME(utrans_openU), icu.open) &&
                     Find(i18n, FNISSARE_ICU_NAME(utrans_close), icu.close) &&
                     Find(i18n, FNISSARE_ICU_NAME(utrans_transUChars), icu.transliterate);
  if (!found) return failed();
  return icu;
}

// When the letters open ICU: when a text first needs it, or, as the benchmark's references
// do, as soon as a LatinLetters is made or never (for texts that need none of it).
enum class IcuSetup { kWhenNeeded, kAtStart, kNever };
#ifndef FNISSARE_ICU_SETUP
#define FNISSARE_ICU_SETUP kWhenNeeded
#endif
constexpr IcuSetup kIcuSetup = IcuSetup::FNISSARE_ICU_SETUP;

#ifdef FNISSARE_TEST_SEAMS
// Test builds only: FNISSARE_TEST_ICU_AT_START makes a packer open ICU at its start, as one
// that linked it did, for a test to hold the two packers' output alike.
bool AtStart() {
  static const bool at_start =
      kIcuSetup == IcuSetup::kAtStart || std::getenv("FNISSARE_TEST_ICU_AT_START") != nullptr;
  return at_start;
}
#else
constexpr bool AtStart() { return kIcuSetup == IcuSetup::kAtStart; }
#endif

// None when ICU cannot be opened: the letters then say nothing, as when ICU lacks a
// transliterator.
const IcuFunctions* Icu() {
  if constexpr (kIcuSetup == IcuSetup::kNever) {
    return nullptr;
  } else {
    static const std::optional<IcuFunctions> icu = OpenIcu();
    return icu ? &*icu : nullptr;
  }
}

std::u16string Utf16(std::u32string_view text) {
  std::u16string out;
  for (char32_t c : text) {
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
    if (c < 0x10000) {
      out += static_cast<char16_t>(c);
    } else {
      out += static_cast<char16_t>(0xD7C0 + (c >> 10));
      out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
    }
  }
  return out;
}

std::u32string Utf32(std::u16string_view text) {
  std::u32string out;
  for (size_t at = 0; at < text.size(); ++at) {
    const char32_t c = text[at];
    if (c >= 0xD800 && c <= 0xDBFF && at + 1 < text.size() && text[at + 1] >= 0xDC00 &&
        text[at + 1] <= 0xDFFF) {
      out += 0x10000 + ((c - 0xD800) << 10) + (text[++at] - 0xDC00);
    } else {
      out += c;
    }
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

// The script of the characters most text is written in, known without ICU: Latin-1, general
// punctuation (dashes, quotes, the ellipsis) and currency signs. A test holds these to ICU.
std::optional<Script> ScriptKnownWithoutIcu(char32_t c) {
  if (c < 0x100) {
    const bool letter = (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z') || c == 0xAA ||
                        c == 0xBA || (c >= 0xC0 && c != 0xD7 && c != 0xF7);
    return letter ? Script::kLatin : Script::kOther;
  }
  if ((c >= 0x2000 && c <= 0x206F) || (c >= 0x20A0 && c <= 0x20CF)) return Script::kOther;
  return std::nullopt;
}

Script ScriptFrom(const IcuFunctions& icu, char32_t c) {
  const auto code_point = static_cast<UChar32>(c);
  const int8_t type = icu.char_type(code_point);
  if (type == U_NON_SPACING_MARK || type == U_ENCLOSING_MARK || type == U_COMBINING_SPACING_MARK) {
    return Script::kMark;
  }
  UErrorCode status = U_ZERO_ERROR;
  switch (icu.script(code_point, &status)) {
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

}  // namespace

const std::string& IcuFailure() { return IcuFailureText(); }

Script ScriptOf(char32_t c) {
  if (const std::optional<Script> known = ScriptKnownWithoutIcu(c)) return *known;
  const IcuFunctions* icu = Icu();
  return icu ? ScriptFrom(*icu, c) : Script::kOther;
}

std::optional<Script> ScriptByIcu(char32_t c) {
  const IcuFunctions* icu = Icu();
  if (!icu) return std::nullopt;
  return ScriptFrom(*icu, c);
}

// Each transliterator is made when first needed: most texts need none of them.
struct LatinLetters::Icu {
  struct Closer {
    decltype(&utrans_close) close;
    void operator()(UTransliterator* transliterator) const { close(transliterator); }
  };
  using Transliterator = std::unique_ptr<UTransliterator, Closer>;
  using Slot = std::optional<Transliterator>;

  const IcuFunctions* functions = nullptr;
  bool opened = false;
  Slot russian;
  Slot bulgarian;
  Slot greek;
  Slot ascii;
  Slot esperanto;
  bool normalizers_tried = false;
  const UNormalizer2* decompose = nullptr;
  const UNormalizer2* compose = nullptr;

  // ICU's functions, opened the first time; none when ICU cannot be opened.
  const IcuFunctions* Functions() {
    if (!opened) {
      opened = true;
      functions = fnissare::Icu();
    }
    return functions;
  }

  // Whether both are there.
  bool Normalizers() {
    if (!normalizers_tried) {
      normalizers_tried = true;
      if (const IcuFunctions* icu = Functions()) {
        UErrorCode status = U_ZERO_ERROR;
        decompose = icu->nfd(&status);
        compose = icu->nfc(&status);
        if (U_FAILURE(status)) decompose = compose = nullptr;
      }
    }
    return compose != nullptr;
  }

  // `rules` for one ICU does not have.
  UTransliterator* Get(Slot& slot, const char16_t* id, const char16_t* rules = nullptr) {
    if (!slot) {
      UTransliterator* made = nullptr;
      const IcuFunctions* icu = Functions();
      if (icu) {
        UErrorCode status = U_ZERO_ERROR;
        UParseError error;
        made = icu->open(id, -1, UTRANS_FORWARD, rules, rules ? -1 : 0, &error, &status);
        if (U_FAILURE(status)) made = nullptr;
      }
      slot.emplace(made, Closer{icu ? icu->close : nullptr});
    }
    return slot->get();
  }

  // Empty when ICU cannot say.
  std::u32string Transliterated(UTransliterator* transliterator, std::u32string_view text) {
    if (!transliterator) return {};
    const std::u16string source = Utf16(text);
    std::u16string out;
    auto capacity = static_cast<int32_t>(source.size() * 4 + 16);
    for (int tries = 0; tries < 2; ++tries) {
      out.assign(source);
      out.resize(static_cast<size_t>(capacity));
      auto length = static_cast<int32_t>(source.size());
      int32_t limit = length;
      UErrorCode status = U_ZERO_ERROR;
      functions->transliterate(transliterator, out.data(), &length, capacity, 0, &limit, &status);
      if (U_SUCCESS(status) && length <= capacity) {
        out.resize(static_cast<size_t>(length));
        return Utf32(out);
      }
      if (status != U_BUFFER_OVERFLOW_ERROR) break;
      capacity = length + 1;
    }
    return {};
  }
};

LatinLetters::LatinLetters() : icu_(std::make_unique<Icu>()) {
  if (AtStart()) icu_->Functions();
}
LatinLetters::~LatinLetters() = default;

std::u32string LatinLetters::Word(Script script, Cyrillic language, std::u32string_view word) {
  UTransliterator* to_latin = nullptr;
  if (script == Script::kGreek) {
    to_latin = icu_->Get(icu_->greek, kGreek);
  } else if (script == Script::kCyrillic) {
    to_latin = language == Cyrillic::kBulgarian ? icu_->Get(icu_->bulgarian, kBulgarian)
                                                : icu_->Get(icu_->russian, kRussian);
  }
  return icu_->Transliterated(to_latin, word);
}

std::u32string LatinLetters::Letter(char32_t c, bool of_text) {
  if (of_text && IsEsperanto(c)) {
    UTransliterator* x_system = icu_->Get(icu_->esperanto, u"Esperanto-x", kEsperantoRules);
    if (x_system) return icu_->Transliterated(x_system, std::u32string_view(&c, 1));
  }
  char32_t letter = c;
  std::array<UChar, 32> parts;
  UErrorCode status = U_ZERO_ERROR;
  const int32_t length =
      icu_->Normalizers() ? icu_->functions->decomposition(icu_->decompose, static_cast<UChar32>(c),
                                                           parts.data(), parts.size(), &status)
                          : -1;
  if (U_SUCCESS(status) && length > 0 && static_cast<size_t>(length) <= parts.size()) {
    // A letter keeps the one accent code page 437 has it with, or else none.
    const std::u32string split = Utf32(std::u16string_view(parts.data(), length));
    for (size_t at = 1; at < split.size(); ++at) {
      const UChar32 accented = icu_->functions->compose_pair(
          icu_->compose, static_cast<UChar32>(split[0]), static_cast<UChar32>(split[at]));
      if (accented >= 0 && InCp437(static_cast<char32_t>(accented))) {
        return std::u32string(1, static_cast<char32_t>(accented));
      }
    }
    letter = split[0];
    if (InCp437(letter)) return std::u32string(1, letter);
  }
  std::u32string out =
      icu_->Transliterated(icu_->Get(icu_->ascii, kAscii), std::u32string_view(&letter, 1));
  if (out.empty() || out == std::u32string(1, letter)) return {};
  return out;
}

std::optional<char32_t> LatinLetters::Composed(char32_t base, char32_t mark) {
  if (!icu_->Normalizers()) return std::nullopt;
  const UChar32 letter = icu_->functions->compose_pair(icu_->compose, static_cast<UChar32>(base),
                                                       static_cast<UChar32>(mark));
  if (letter < 0) return std::nullopt;
  return static_cast<char32_t>(letter);
}

}  // namespace fnissare
