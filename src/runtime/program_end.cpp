#include "runtime/program_end.h"

#include <cstdio>
#include <string_view>

namespace fnissare {
namespace {

// The number comes from the file's name without its path, so every build of the same source
// gives the same numbers.
uint16_t UnitOf(std::string_view path) {
  const size_t slash = path.find_last_of('/');
  if (slash != std::string_view::npos) path.remove_prefix(slash + 1);
  uint32_t hash = 2166136261u;
  for (char c : path) hash = (hash ^ static_cast<uint8_t>(c)) * 16777619u;
  // Folds the high half into the low, so all 32 hash bits affect the unit number.
  return static_cast<uint16_t>(hash ^ (hash >> 16));
}

}  // namespace

FailurePlace FailurePlace::At(const SourceSite& where) {
  return FailurePlace{UnitOf(where.file), static_cast<uint16_t>(where.line)};
}

std::string FailurePlace::ToString() const {
  // Exactly full: four hex digits for each 16-bit value, the colon and the terminating zero.
  char text[10];
  std::snprintf(text, sizeof text, "%04X:%04X", unit, line);
  return text;
}

void ReportFailure(int number, SourceSite where) {
  ReportFailureAt(number, FailurePlace::At(where));
}

void ReportFailureAt(int number, FailurePlace place) {
  throw ProgramEnd{EndReason::kFailure, number, place};
}

// Differs from EndProgram only in the reason; number and place stay zero.
void ReportBreak() { throw ProgramEnd{EndReason::kBreak, 0, {}}; }

void EndProgram() { throw ProgramEnd{EndReason::kNone, 0, {}}; }

}  // namespace fnissare
