#include "screens/story_viewer.h"

namespace fnissare {

void StoryViewer(Console&, const Category&) {}

}  // namespace fnissare
