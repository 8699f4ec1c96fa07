// Which story --today picks: one a day, the same wherever the story files are the same.
#pragma once

#include <cstdint>

namespace fnissare {

// The local date as a number of days since 1 January 1970 (before it, below 0).
int64_t LocalDayNumber();

// Of `count` stories (at least 1), the index of the one for day `day`. The days fall in rounds
// of `count` days, each of which shows every story once, in an order of its own; no two days
// that follow each other show the same story when there are two or more. Only whole-number
// arithmetic of fixed width goes into it, so every machine gives the same answer.
int64_t StoryOfTheDay(int64_t day, int64_t count);

}  // namespace fnissare
