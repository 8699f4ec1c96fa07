// A locale in an 8-bit codeset, made for a test, as the machine may have none.
#pragma once

#include <optional>
#include <string>

#include "temp_dir.h"

namespace fnissare::e2e {

inline constexpr char kSwedishLatin1[] = "sv_SE.ISO-8859-1";

// Makes sv_SE.ISO-8859-1 in a folder inside `dir` and returns the folder, for LOCPATH; none
// where localedef or its sources are missing.
std::optional<std::string> MakeSwedishLatin1Locale(const TempDir& dir);

}  // namespace fnissare::e2e
