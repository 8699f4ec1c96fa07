#include "flow/story_of_the_day.h"

#include <ctime>

#ifdef FNISSARE_TEST_SEAMS
#include <cstdlib>
#endif

namespace fnissare {
namespace {

// A well-mixed 64-bit value of each input, the same everywhere.
uint64_t Mixed(uint64_t x) {
  x += 0x9E3779B97F4A7C15ULL;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ULL;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBULL;
  return x ^ (x >> 31);
}

// Division that rounds towards minus infinity, so that days before 1970 fall in rounds too.
int64_t FloorDiv(int64_t a, int64_t b) { return a / b - (a % b != 0 && (a < 0) != (b < 0)); }

// A shuffled order of 0 .. count - 1 chosen by `seed`, its `position`-th entry: a small Feistel
// network over the next even power of two, walked until it lands below `count`. It holds no
// table, so a round of any length costs the same.
int64_t Shuffled(uint64_t seed, int64_t count, int64_t position) {
  int bits = 2;
  while ((int64_t{1} << bits) < count) bits += 2;
  const int half = bits / 2;
  const uint64_t mask = (uint64_t{1} << half) - 1;
  uint64_t x = static_cast<uint64_t>(position);
  do {
    uint64_t left = x >> half;
    uint64_t right = x & mask;
    for (uint64_t round = 0; round < 4; ++round) {
      const uint64_t next = left ^ (Mixed(seed ^ Mixed(round << 56 | right)) & mask);
      left = right;
      right = next;
    }
    x = left << half | right;
  } while (x >= static_cast<uint64_t>(count));
  return static_cast<int64_t>(x);
}

int64_t InRound(int64_t round, int64_t count, int64_t position) {
  return Shuffled(Mixed(static_cast<uint64_t>(round)), count, position);
}

// Days from 1 January 1970 to a date of the Gregorian calendar.
int64_t DaysFromCivil(int64_t year, int64_t month, int64_t day) {
  year -= month <= 2;
  const int64_t era = FloorDiv(year, 400);
  const int64_t year_of_era = year - era * 400;
  const int64_t day_of_year = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const int64_t day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  return era * 146097 + day_of_era - 719468;
}

std::time_t Now() {
#ifdef FNISSARE_TEST_SEAMS
  // Test builds only: a clock that stands still, in seconds since 1970.
  if (const char* clock = std::getenv("FNISSARE_TEST_CLOCK")) {
    return static_cast<std::time_t>(std::strtoll(clock, nullptr, 10));
  }
#endif
  return std::time(nullptr);
}

}  // namespace

int64_t LocalDayNumber() {
  const std::time_t now = Now();
  std::tm local{};
  if (::localtime_r(&now, &local) == nullptr) return FloorDiv(now, 86400);
  return DaysFromCivil(int64_t{local.tm_year} + 1900, local.tm_mon + 1, local.tm_mday);
}

int64_t StoryOfTheDay(int64_t day, int64_t count) {
  if (count <= 1) return 0;
  // Two stories simply take turns; a round's swap below would need the round before it.
  if (count == 2) return day - FloorDiv(day, 2) * 2;
  const int64_t round = FloorDiv(day, count);
  const int64_t position = day - round * count;
  // Where a round would begin with the story the round before ended with, its first two swap.
  if (position <= 1 && InRound(round, count, 0) == InRound(round - 1, count, count - 1)) {
    return InRound(round, count, 1 - position);
  }
  return InRound(round, count, position);
}

}  // namespace fnissare
