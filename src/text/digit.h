// The one test for a digit, for keys, answers and entered text alike.
#pragma once

namespace fnissare {

// '0' to '9' only: no other script's digits, whatever the locale.
constexpr bool IsDigit(char32_t c) { return c >= U'0' && c <= U'9'; }

}  // namespace fnissare
