#include "screens/story_entry.h"

namespace fnissare {

void StoryEntry(Console&, const Category&) {}

}  // namespace fnissare
