#include "flow/category_table.h"

namespace fnissare {

const Category* FindCategory(char key) {
  for (const Category& category : kCategoryTable) {
    if (category.key == key) return &category;
  }
  return nullptr;
}

}  // namespace fnissare
