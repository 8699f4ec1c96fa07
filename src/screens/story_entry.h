// Seven typed lines appended as a new story at the end of a category file.
#pragma once

#include "runtime/console.h"
#include "screens/category.h"

namespace fnissare {

void StoryEntry(Console& console, Category category);

}  // namespace fnissare
