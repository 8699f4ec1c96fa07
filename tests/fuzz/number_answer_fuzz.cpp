// Arbitrary bytes as a typed answer: no crash, quick at any length, and blanks around the
// answer never change the verdict.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "runtime/number_answer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view typed(reinterpret_cast<const char*>(data), size);
  const fnissare::AnswerVerdict verdict = fnissare::NumberAnswer(typed);
  const std::string padded = " " + std::string(typed) + "  ";
  if (fnissare::NumberAnswer(padded) != verdict) __builtin_trap();
  return 0;
}
