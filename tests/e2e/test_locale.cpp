/*
 * Builds 8-bit locales by running localedef and turns UTF-8 text into such codesets with iconv.
 * The makers share one helper, so locales made with the same `dir` land side by side in one
 * folder. Failures come back as an empty optional.
 */
#include "test_locale.h"

#include <iconv.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "redirected_run.h"

namespace fnissare::e2e {
namespace {

// Compiles the locale `input` in `charmap` (a name localedef knows or a file) as `name` into a
// folder inside `dir`, and returns the folder.
std::optional<std::string> MakeLocale(const TempDir& dir, const std::string& input,
                                      const std::string& charmap, const std::string& name) {
  const std::string locales = dir.PathOf("locales");
  // An existing folder is no error, so a second locale can join the first.
  std::filesystem::create_directories(locales);
  RedirectedOptions make_locale;
  // The slash in the output path makes localedef write a folder there instead of adding to the
  // system's locale archive.
  make_locale.child.argv = {"/usr/bin/localedef", "-i", input, "-f", charmap, locales + "/" + name};
  if (::access(make_locale.child.argv[0].c_str(), X_OK) != 0 ||
      !RunRedirected(make_locale).status.ExitedWith(0)) {
    return std::nullopt;
  }
  return locales;
}

}  // namespace

std::optional<std::string> MakeSwedishLatin1Locale(const TempDir& dir) {
  return MakeLocale(dir, "sv_SE", "ISO-8859-1", kSwedishLatin1);
}

std::optional<std::string> MakeTurkishLatin5Locale(const TempDir& dir) {
  return MakeLocale(dir, "tr_TR", "ISO-8859-9", kTurkishLatin5);
}

std::optional<std::string> InCodeset(const std::string& utf8, const std::string& codeset) {
  const iconv_t converter = ::iconv_open(codeset.c_str(), "UTF-8");
  if (converter == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
  // Room enough for an 8-bit codeset, which needs at most one byte per character.
  std::string out(utf8.size() * 4, '\0');
  char* in = const_cast<char*>(utf8.data());
  size_t in_left = utf8.size();
  char* at = out.data();
  size_t out_left = out.size();
  const size_t converted = ::iconv(converter, &in, &in_left, &at, &out_left);
  ::iconv_close(converter);
  if (converted == static_cast<size_t>(-1)) return std::nullopt;
  // Cuts the unused tail: "å" is 2 bytes in, 8 reserved, 7 left over, so 1 stays.
  out.resize(out.size() - out_left);
  return out;
}

std::optional<std::string> MakeSwedishLatin9Locale(const TempDir& dir) {
  return MakeLocale(dir, "sv_SE", "ISO-8859-15", kSwedishLatin9);
}

std::optional<std::string> MakeLocaleIconvLacks(const TempDir& dir) {
  const iconv_t known = ::iconv_open(kCodesetIconvLacks, "UTF-8");
  if (known != reinterpret_cast<iconv_t>(-1)) {
    ::iconv_close(known);
    return std::nullopt;
  }
  // ISO-8859-1 byte for byte, under a name of its own.
  std::string charmap = std::string("<code_set_name> ") + kCodesetIconvLacks +
                        "\n<comment_char> %\n<escape_char> /\n<mb_cur_min> 1\n<mb_cur_max> 1\n"
                        "CHARMAP\n";
  for (int b = 0; b < 256; ++b) {
    char line[32];
    // The slash is the escape character declared above; b = 228 gives "<U00E4> /xe4".
    std::snprintf(line, sizeof line, "<U%04X> /x%02x\n", b, b);
    charmap += line;
  }
  charmap += "END CHARMAP\n";
  // Must be on disk before localedef runs, which gets it by path.
  dir.WriteFile("charmap", charmap);
  return MakeLocale(dir, "sv_SE", dir.PathOf("charmap"), kLocaleIconvLacks);
}

}  // namespace fnissare::e2e
