/*
 * Joins the caller's program name, a version fixed at build time and a constant licence notice
 * into one string.
 */
#include "runtime/version_text.h"

#include "text/cp437.h"

#ifndef FNISSARE_VERSION
// Any value the build sets must be a string literal too, as VersionText joins it to its neighbours
// by literal concatenation.
#define FNISSARE_VERSION "2.55"
#endif

namespace fnissare {
namespace {

constexpr std::string_view kLicence =
    "Copyright (c) 2026 the FNISSARE authors\n"
    "Licens: MIT <https://opensource.org/licenses/MIT>\n"
    "Det här är fri programvara: du får ändra den och sprida den vidare.\n"
    "Den lämnas UTAN GARANTI, så långt lagen tillåter.\n"_cp437;

}  // namespace

std::string VersionText(std::string_view program) {
  return std::string(program) + " " FNISSARE_VERSION "\n" + std::string(kLicence);
}

}  // namespace fnissare
