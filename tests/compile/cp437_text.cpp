// Compiled by the tests only, never linked: a text must stop the build when code page 437
// cannot hold it, and must build when it can.
#include <string_view>

#include "text/cp437.h"

using namespace fnissare;

#if defined(FNISSARE_UNMAPPED)
[[maybe_unused]] constexpr std::string_view kText = "pris 5 €"_cp437;
#elif defined(FNISSARE_MALFORMED)
[[maybe_unused]] constexpr std::string_view kText = "halv \xC3"_cp437;
#elif defined(FNISSARE_UNMAPPED_CHAR)
[[maybe_unused]] constexpr char kText = Cp437Byte(U'€');
#else
[[maybe_unused]] constexpr std::string_view kText = "pris 5 kr, å ä ö ═"_cp437;
#endif
