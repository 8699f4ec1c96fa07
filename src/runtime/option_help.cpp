/*
 * Matches one command-line word against an option's names and lays out its help rows, keeping no
 * state between calls.
 */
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

std::optional<OptionMatch> MatchOption(const OptionName& names, bool takes_value, bool joined_short,
                                       std::string_view arg) {
  const std::string_view name = names.name;
  const std::string_view short_name = names.short_name;
  if ((!name.empty() && arg == name) || (!short_name.empty() && arg == short_name)) {
    // No value here even if the option takes one; the caller sees nullopt.
    return OptionMatch{arg, std::nullopt};
  }
  if (!takes_value) return std::nullopt;
  // "--name=" gives an empty value, which still differs from none.
  if (!name.empty() && arg.size() > name.size() && arg.starts_with(name) &&
      arg[name.size()] == '=') {
    return OptionMatch{name, arg.substr(name.size() + 1)};
  }
  // The bare short form returned above, so this value has at least one character; "-n=5" gives
  // "=5".
  if (joined_short && !short_name.empty() && arg.starts_with(short_name)) {
    return OptionMatch{short_name, arg.substr(short_name.size())};
  }
  return std::nullopt;
}

std::string OptionHelpRows(std::string_view names, std::string_view text, size_t column) {
  std::string first = "  " + std::string(names);
  // With column 10, an 11-character `names` makes 13, so the text starts at 15.
  first.resize(std::max(column, first.size() + 2), ' ');
  std::string rows;
  for (bool at_first = true; !text.empty(); at_first = false) {
    // Without a line break, npos is cut to the last index, taking all that remains.
    const size_t end = std::min(text.find('\n'), text.size() - 1) + 1;
    rows += at_first ? first : std::string(column, ' ');
    rows += text.substr(0, end);
    text.remove_prefix(end);
  }
  return rows;
}

}  // namespace fnissare
