// Seven typed lines appended as a new story at the end of a category file.
#pragma once

#include "console/console.h"
#include "flow/category_table.h"

namespace fnissare {

void StoryEntry(Console& console, const Category& category);

}  // namespace fnissare
