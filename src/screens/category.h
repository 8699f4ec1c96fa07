// One story category, or the information pages: one row of the table of them. The screens get a
// row as a value; only the flow knows the whole table.
#pragma once

#include <optional>
#include <string_view>

namespace fnissare {

struct Category {
  char key;
  std::string_view menu_name;  // after "N - " in the menus; code page 437
  std::string_view file_name;  // code page 437
  int background;
  std::string_view reading_header;
  std::string_view viewer_prompt;
  std::optional<std::string_view> adding_header;
};

}  // namespace fnissare
