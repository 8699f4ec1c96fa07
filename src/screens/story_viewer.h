// Every record of one category, a page each, in file order.
#pragma once

#include "runtime/console.h"
#include "screens/category.h"

namespace fnissare {

void StoryViewer(Console& console, Category category);

}  // namespace fnissare
