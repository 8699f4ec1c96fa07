/*
 * Linear lookups in the constant category table; the pointers handed out point into it and stay
 * valid for the whole run.
 */
#include "flow/category_table.h"

namespace fnissare {

const Category* FindCategory(char key) {
  for (const Category& category : kCategoryTable) {
    if (category.key == key) return &category;
  }
  return nullptr;
}

std::vector<const Category*> ChosenCategories(std::string_view keys) {
  std::vector<const Category*> chosen;
  for (const Category& category : kCategoryTable) {
    // Keys "41" give rows 1 and 4; unknown keys match nothing. Empty keys leave out row 5, which
    // has no adding header.
    if (keys.empty() ? category.adding_header.has_value()
                     : keys.find(category.key) != std::string_view::npos) {
      chosen.push_back(&category);
    }
  }
  return chosen;
}

std::string FileMessage(const Category& category, std::string_view rest) {
  std::string message(category.file_name);
  message += rest;
  return message;
}

}  // namespace fnissare
