// How an option is named, and the rows --help gives it: the same for the program and its packer.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace fnissare {

struct OptionName {
  std::string_view short_name;  // "-q"; empty when it has none
  std::string_view name;        // "--quiet"; empty when it has only the short one
  std::string_view value;       // what --help calls its value; empty when it takes none

  // "-q, --quiet", "-C MAPP", "--from-encoding NAME".
  std::string Shown() const;
};

// The rows of one item of --help: `names` two columns in, then `text` (rows, each ending in a
// line break) from `column` on; names that reach the column push the first row two blanks on.
std::string OptionHelpRows(std::string_view names, std::string_view text, size_t column);

}  // namespace fnissare
