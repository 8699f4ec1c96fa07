#include "runtime/option_help.h"

#include <algorithm>

namespace fnissare {

std::string OptionName::Shown() const {
  std::string shown(short_name);
  if (!short_name.empty() && !name.empty()) shown += ", ";
  shown += name;
  if (!value.empty()) (shown += " ") += value;
  return shown;
}

std::string OptionHelpRows(std::string_view names, std::string_view text, size_t column) {
  std::string first = "  " + std::string(names);
  first.resize(std::max(column, first.size() + 2), ' ');
  std::string rows;
  for (bool at_first = true; !text.empty(); at_first = false) {
    const size_t end = std::min(text.find('\n'), text.size() - 1) + 1;
    rows += at_first ? first : std::string(column, ' ');
    rows += text.substr(0, end);
    text.remove_prefix(end);
  }
  return rows;
}

}  // namespace fnissare
