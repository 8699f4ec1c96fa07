/*
 * Builds the report's wording from the tallies in a PackResult, as a single line with no line end;
 * the summary leans on the counting helper wherever a noun follows a number.
 */
#include "pack/pack_report.h"

namespace fnissare {

std::string Count(size_t n, std::string_view thing, std::string_view things) {
  // Zero takes the plural too: 0 and "record" give "0 records".
  if (n == 1) return "1 " + std::string(thing);
  return std::to_string(n) + " " +
         (things.empty() ? std::string(thing) + "s" : std::string(things));
}

std::string Summary(const std::string& name, const PackResult& result) {
  if (result.packed == 0) {
    return name + ": no story packed (" + std::to_string(result.left_out) +
           " left out); nothing written";
  }
  // With with_unknown 2 and unknown 5 the line ends in `2 with "?" (5 characters)`.
  return name + ": packed " + Count(result.packed, "story", "stories") + " into " +
         Count(result.records_written, "record") + "; " + std::to_string(result.wrapped) +
         " wrapped, " + std::to_string(result.split) + " split, " +
         std::to_string(result.transliterated) + " transliterated, " +
         std::to_string(result.cleaned) + " cleaned, " + std::to_string(result.left_out) +
         " left out; " + std::to_string(result.with_unknown) + " with \"?\" (" +
         Count(result.unknown, "character") + ")";
}

}  // namespace fnissare
