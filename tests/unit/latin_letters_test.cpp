// The scripts ScriptOf knows without ICU are the ones ICU gives.
#include "pack/latin_letters.h"

#include <gtest/gtest.h>

namespace fnissare {
namespace {

TEST(LatinLettersTest, ScriptOfEveryCharacterOfTheBasicPlaneIsIcusScript) {
  ASSERT_TRUE(ScriptByIcu(U'a').has_value()) << "ICU could not be opened";
  for (char32_t c = 0; c < 0x10000; ++c) {
    if (c >= 0xD800 && c <= 0xDFFF) continue;  // no character
    ASSERT_EQ(ScriptOf(c), ScriptByIcu(c)) << "U+" << std::hex << static_cast<uint32_t>(c);
  }
}

}  // namespace
}  // namespace fnissare
