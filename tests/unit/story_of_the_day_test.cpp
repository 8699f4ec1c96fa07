#include "flow/story_of_the_day.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <string>
#include <vector>

namespace fnissare {
namespace {

// Every round of `count` days shows each story once, and no day shows yesterday's story, also
// where one round meets the next and on days before 1970.
TEST(StoryOfTheDayTest, EachRoundShowsEveryStoryOnceAndNoDayRepeatsTheOneBefore) {
  for (const int64_t count : {1, 2, 3, 4, 5, 7, 21, 100, 1000}) {
    SCOPED_TRACE("count " + std::to_string(count));
    const int64_t first_round = -3;
    int64_t before = -1;
    for (int64_t round = first_round; round < first_round + 40; ++round) {
      std::set<int64_t> seen;
      for (int64_t day = round * count; day < (round + 1) * count; ++day) {
        const int64_t story = StoryOfTheDay(day, count);
        ASSERT_GE(story, 0);
        ASSERT_LT(story, count);
        seen.insert(story);
        if (count > 1 && before >= 0) {
          ASSERT_NE(story, before) << "day " << day;
        }
        before = story;
      }
      ASSERT_EQ(static_cast<int64_t>(seen.size()), count) << "round " << round;
    }
  }
}

// The pick has to be the same on every machine: nothing but the day and the count goes in, in
// arithmetic of fixed width. These are the picks of a week of January 2026 among 21 stories
// and among 5, as the program has always made them.
TEST(StoryOfTheDayTest, TheSameDayGivesTheSameStoryEverywhere) {
  const int64_t kFirstOfJanuary2026 = 20454;
  std::vector<int64_t> among_21, among_5;
  for (int64_t day = kFirstOfJanuary2026; day < kFirstOfJanuary2026 + 7; ++day) {
    among_21.push_back(StoryOfTheDay(day, 21));
    among_5.push_back(StoryOfTheDay(day, 5));
  }
  EXPECT_EQ(among_21, (std::vector<int64_t>{17, 2, 7, 3, 14, 15, 1}));
  EXPECT_EQ(among_5, (std::vector<int64_t>{4, 3, 0, 2, 1, 4, 0}));
}

// The day is the local one: the same moment is two days where the clocks show two dates.
TEST(StoryOfTheDayTest, TheDayIsTheLocalDate) {
  struct Case {
    const char* clock;  // seconds since 1970
    const char* zone;
    int64_t day;
  };
  const Case cases[] = {
      {"0", "UTC0", 0},
      {"86399", "UTC0", 0},
      {"86400", "UTC0", 1},
      {"1767225600", "UTC0", 20454},  // 2026-01-01 00:00 in Greenwich
      {"1767225599", "UTC0", 20453},
      {"1767225599", "CET-1", 20454},  // 2026-01-01 00:59:59 in Stockholm
      {"1767225600", "EST5", 20453},   // still 31 December in New York
      {"-1", "UTC0", -1},
  };
  const char* const zone_before = std::getenv("TZ");
  const std::string kept = zone_before ? zone_before : "";
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.clock) + " " + c.zone);
    setenv("FNISSARE_TEST_CLOCK", c.clock, 1);
    setenv("TZ", c.zone, 1);
    tzset();
    EXPECT_EQ(LocalDayNumber(), c.day);
  }
  unsetenv("FNISSARE_TEST_CLOCK");
  if (zone_before) {
    setenv("TZ", kept.c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  tzset();
}

}  // namespace
}  // namespace fnissare
