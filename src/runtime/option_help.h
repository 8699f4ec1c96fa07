// How an option is named, and the rows --help gives it: the same for the program and its packer.
#pragma once

#include <cstddef>
#include <optional>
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

// How one word of a command line named an option: the name as written, and the value the word
// itself held, if any.
struct OptionMatch {
  std::string_view given;
  std::optional<std::string_view> value;
};

// Whether `arg` names the option of `names`: its name or short form alone; "--name=value" when
// it takes a value; and, where `joined_short` allows it, the short form with the value joined
// on ("-n5").
std::optional<OptionMatch> MatchOption(const OptionName& names, bool takes_value, bool joined_short,
                                       std::string_view arg);

// The rows of one item of --help: `names` two columns in, then `text` (rows, each ending in a
// line break) from `column` on; names that reach the column push the first row two blanks on.
std::string OptionHelpRows(std::string_view names, std::string_view text, size_t column);

}  // namespace fnissare
