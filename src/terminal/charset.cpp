#include "terminal/charset.h"

#include <iconv.h>
#include <langinfo.h>

#include <cerrno>
#include <clocale>
#include <optional>

#include "text/cp437.h"

namespace fnissare {
namespace {

constexpr std::string_view kUtf8 = "UTF-8";
constexpr std::string_view kAscii = "ASCII";

const iconv_t kNoConverter = reinterpret_cast<iconv_t>(-1);

bool IsUtf8Name(std::string_view name) {
  return name == "UTF-8" || name == "utf-8" || name == "UTF8" || name == "utf8";
}

// One iconv descriptor for the length of a function.
class Converter {
 public:
  Converter(const std::string& to, const std::string& from)
      : cd_(iconv_open(to.c_str(), from.c_str())) {}
  ~Converter() {
    if (ok()) iconv_close(cd_);
  }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;

  bool ok() const { return cd_ != kNoConverter; }

  // The whole of `in` converted, or none when any of it does not convert.
  std::optional<std::string> Convert(std::string_view in) const {
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    char buffer[64];
    char* in_at = const_cast<char*>(in.data());
    size_t in_left = in.size();
    char* out_at = buffer;
    size_t out_left = sizeof buffer;
    if (iconv(cd_, &in_at, &in_left, &out_at, &out_left) == static_cast<size_t>(-1)) {
      return std::nullopt;
    }
    // A codeset with shift states ends in its initial one.
    if (iconv(cd_, nullptr, nullptr, &out_at, &out_left) == static_cast<size_t>(-1)) {
      return std::nullopt;
    }
    return std::string(buffer, static_cast<size_t>(out_at - buffer));
  }

 private:
  iconv_t cd_;
};

// Box drawings and blocks in characters every codeset has, where glibc's own transliteration
// leaves the double lines of the title boxes as question marks.
std::optional<char> LookAlike(char32_t cp) {
  switch (cp) {
    case 0x00AF:  // the macron of separators and underlines, where plain ASCII has none
    case 0x2500:
    case 0x2501:
      return '-';
    case 0x2550:
      return '=';
    case 0x2502:
    case 0x2503:
    case 0x2551:
      return '|';
    default:
      break;
  }
  if (cp >= 0x2500 && cp <= 0x257F) return '+';
  if (cp >= 0x2580 && cp <= 0x259F) return '#';
  return std::nullopt;
}

// A look-alike spelt in several ASCII characters (" 1/2 ", "ae", "<-") as its first one that
// is no blank; other text as it is, which may be one character of several bytes.
std::string OneCell(std::string glyph) {
  if (glyph.size() <= 1) return glyph;
  for (const char c : glyph) {
    if (static_cast<unsigned char>(c) >= 0x80) return glyph;
  }
  const size_t first = glyph.find_first_not_of(' ');
  return glyph.substr(first == std::string::npos ? 0 : first, 1);
}

std::string Utf8Of(char32_t cp) {
  std::string text;
  AppendUtf8(text, cp);
  return text;
}

// glibc's look-alikes for accented letters come with a locale's own tables, which the C locale
// and a locale in a codeset iconv does not know may lack. This sets the one locale whose tables
// are taken wherever look-alikes are made, for the life of the object. Through setlocale, as
// glibc's newlocale leaks under LOCPATH; the program has a single thread.
class LookAlikeLocale {
 public:
  LookAlikeLocale() {
    const char* current = std::setlocale(LC_CTYPE, nullptr);
    saved_ = current ? current : "C";
    switched_ = std::setlocale(LC_CTYPE, "C.UTF-8") != nullptr;
  }
  ~LookAlikeLocale() {
    if (switched_) std::setlocale(LC_CTYPE, saved_.c_str());
  }
  LookAlikeLocale(const LookAlikeLocale&) = delete;
  LookAlikeLocale& operator=(const LookAlikeLocale&) = delete;

 private:
  std::string saved_;
  bool switched_ = false;
};

}  // namespace

Charset::Charset() : name_(kUtf8), glyphs_(Utf8GlyphTable()), texts_(glyphs_) {}

Charset::Charset(std::string_view codeset) : Charset() {
  const std::string name(codeset);
  if (IsUtf8Name(name) || UseCodeset(name)) return;
  missing_ = name;
  const LookAlikeLocale look_alikes;
  UseCodeset(std::string(kAscii));
}

bool Charset::UseCodeset(const std::string& codeset) {
  const Converter exact(codeset, std::string(kUtf8));
  const Converter transliterating(codeset + "//TRANSLIT", std::string(kUtf8));
  if (!exact.ok() || !transliterating.ok()) return false;
  name_ = codeset;
  utf8_ = false;
  for (int b = 0; b < 256; ++b) {
    const char32_t cp = Cp437Glyph(static_cast<uint8_t>(b));
    std::optional<std::string> glyph = exact.Convert(Utf8Of(cp));
    if (!glyph) {
      if (const std::optional<char> look_alike = LookAlike(cp)) glyph = std::string(1, *look_alike);
    }
    if (!glyph) glyph = transliterating.Convert(Utf8Of(cp));
    // emplace, not = "?": g++ 12 warns falsely (-Wrestrict) on assigning the literal here.
    if (!glyph || glyph->empty()) glyph.emplace(1, '?');
    texts_[b] = *glyph;
    glyphs_[b] = OneCell(std::move(*glyph));
  }
  return true;
}

Charset Charset::FromLocale() {
  const std::string_view codeset = nl_langinfo(CODESET);
  if (codeset == "ANSI_X3.4-1968" || codeset.empty()) return Charset();
  return Charset(codeset);
}

std::string Charset::Text(std::string_view cp437) const { return PlainText(cp437, texts_); }

std::optional<uint8_t> Cp437LookAlike(char32_t code_point) {
  const LookAlikeLocale look_alikes;
  const Converter to_cp437("CP437//TRANSLIT", std::string(kUtf8));
  if (!to_cp437.ok()) return std::nullopt;
  const std::optional<std::string> look_alike = to_cp437.Convert(Utf8Of(code_point));
  // A question mark is what iconv gives for a character it has no look-alike for.
  if (!look_alike || look_alike->size() != 1 || *look_alike == "?") return std::nullopt;
  return static_cast<uint8_t>((*look_alike)[0]);
}

void TypedText::Closer::operator()(void* descriptor) const {
  iconv_close(static_cast<iconv_t>(descriptor));
}

TypedText::TypedText(const Charset& charset) {
  if (charset.utf8()) return;
  const iconv_t cd = iconv_open(kUtf8.data(), charset.name().c_str());
  if (cd != kNoConverter) converter_.reset(cd);
}

void TypedText::ToUtf8(std::string_view bytes, std::string& out) {
  if (!converter_) {
    out.append(bytes);
    return;
  }
  held_.append(bytes);
  char* in_at = held_.data();
  size_t in_left = held_.size();
  while (in_left > 0) {
    char buffer[256];
    char* out_at = buffer;
    size_t out_left = sizeof buffer;
    const size_t result = iconv(converter_.get(), &in_at, &in_left, &out_at, &out_left);
    out.append(buffer, static_cast<size_t>(out_at - buffer));
    if (result != static_cast<size_t>(-1) || errno == E2BIG) continue;
    if (errno == EINVAL) break;  // a character begun: the rest comes with the next read
    // A byte that is no character of the codeset is dropped, as a key that cannot be typed.
    ++in_at;
    --in_left;
    iconv(converter_.get(), nullptr, nullptr, nullptr, nullptr);
  }
  held_.erase(0, held_.size() - in_left);
}

}  // namespace fnissare
