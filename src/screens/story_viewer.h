// Every record of one category, a page each, in file order.
#pragma once

#include "console/console.h"
#include "flow/category_table.h"

namespace fnissare {

void StoryViewer(Console& console, const Category& category);

}  // namespace fnissare
