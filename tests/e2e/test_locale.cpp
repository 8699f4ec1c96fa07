#include "test_locale.h"

#include <unistd.h>

#include <filesystem>

#include "redirected_run.h"

namespace fnissare::e2e {

std::optional<std::string> MakeSwedishLatin1Locale(const TempDir& dir) {
  const std::string locales = dir.PathOf("locales");
  std::filesystem::create_directory(locales);
  RedirectedOptions make_locale;
  make_locale.child.argv = {"/usr/bin/localedef",          "-i", "sv_SE", "-f", "ISO-8859-1",
                            locales + "/" + kSwedishLatin1};
  if (::access(make_locale.child.argv[0].c_str(), X_OK) != 0 ||
      !RunRedirected(make_locale).status.ExitedWith(0)) {
    return std::nullopt;
  }
  return locales;
}

}  // namespace fnissare::e2e
