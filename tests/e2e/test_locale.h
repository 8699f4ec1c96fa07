// Locales in 8-bit codesets, made for a test, as the machine may have none.
#pragma once

#include <optional>
#include <string>

#include "temp_dir.h"

namespace fnissare::e2e {

inline constexpr char kSwedishLatin1[] = "sv_SE.ISO-8859-1";

// Makes sv_SE.ISO-8859-1 in a folder inside `dir` and returns the folder, for LOCPATH; none
// where localedef or its sources are missing.
std::optional<std::string> MakeSwedishLatin1Locale(const TempDir& dir);

inline constexpr char kTurkishLatin5[] = "tr_TR.ISO-8859-9";

// Makes tr_TR.ISO-8859-9 as MakeSwedishLatin1Locale makes its locale.
std::optional<std::string> MakeTurkishLatin5Locale(const TempDir& dir);

// A UTF-8 text in `codeset`; none when the codeset lacks a character of it.
std::optional<std::string> InCodeset(const std::string& utf8, const std::string& codeset);

// The same in ISO-8859-15, which has the euro sign as one byte.
inline constexpr char kSwedishLatin9[] = "sv_SE.ISO-8859-15";
std::optional<std::string> MakeSwedishLatin9Locale(const TempDir& dir);

// A codeset iconv does not know, and a locale in it: ISO-8859-1 under another name.
inline constexpr char kCodesetIconvLacks[] = "FNISSARE-8";
inline constexpr char kLocaleIconvLacks[] = "sv_SE.FNISSARE-8";

// Makes that locale in a folder inside `dir` and returns the folder, for LOCPATH; none where
// localedef or its sources are missing, or where iconv knows the codeset after all.
std::optional<std::string> MakeLocaleIconvLacks(const TempDir& dir);

}  // namespace fnissare::e2e
