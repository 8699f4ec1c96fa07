#include "test_locale.h"

#include <iconv.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "redirected_run.h"

namespace fnissare::e2e {
namespace {

// Compiles the Swedish locale in `charmap` (a name localedef knows or a file) as `name` into a
// folder inside `dir`, and returns the folder.
std::optional<std::string> MakeSwedishLocale(const TempDir& dir, const std::string& charmap,
                                             const std::string& name) {
  const std::string locales = dir.PathOf("locales");
  std::filesystem::create_directories(locales);
  RedirectedOptions make_locale;
  make_locale.child.argv = {"/usr/bin/localedef", "-i", "sv_SE", "-f", charmap,
                            locales + "/" + name};
  if (::access(make_locale.child.argv[0].c_str(), X_OK) != 0 ||
      !RunRedirected(make_locale).status.ExitedWith(0)) {
    return std::nullopt;
  }
  return locales;
}

}  // namespace

std::optional<std::string> MakeSwedishLatin1Locale(const TempDir& dir) {
  return MakeSwedishLocale(dir, "ISO-8859-1", kSwedishLatin1);
}

std::optional<std::string> MakeSwedishLatin9Locale(const TempDir& dir) {
  return MakeSwedishLocale(dir, "ISO-8859-15", kSwedishLatin9);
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
    std::snprintf(line, sizeof line, "<U%04X> /x%02x\n", b, b);
    charmap += line;
  }
  charmap += "END CHARMAP\n";
  dir.WriteFile("charmap", charmap);
  return MakeSwedishLocale(dir, dir.PathOf("charmap"), kLocaleIconvLacks);
}

}  // namespace fnissare::e2e
