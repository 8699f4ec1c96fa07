#include "screens/header_line.h"

#include <algorithm>
#include <array>
#include <cstddef>

#include "text/cp437.h"

namespace fnissare {
namespace {

constexpr auto kRowBytes = static_cast<size_t>(kCols);
using Row = std::array<char, kRowBytes>;

// The row is built in a fixed array, as paging with keys typed ahead draws a hundred thousand
// headers in a row.
Row HeaderRow(std::string_view text) {
  Row row;
  row.fill(' ');
  row.front() = '|';
  std::copy_n(text.begin(), std::min(text.size(), kRowBytes - 3), row.begin() + 2);
  row.back() = '|';
  return row;
}

constexpr Row kSeparator = [] {
  Row row;
  row.fill(static_cast<char>(Cp437Byte(U'¯')));
  return row;
}();

}  // namespace

std::string HeaderLine(std::string_view text) {
  const Row row = HeaderRow(text);
  return std::string(row.begin(), row.end());
}

void PrintHeaderLine(TextScreen& screen, std::string_view text, int background) {
  screen.SetColors(15, 3);
  const Row row = HeaderRow(text);
  screen.PrintText(std::string_view(row.data(), row.size()), true);
  screen.SetColors(std::nullopt, background);
}

std::string_view SeparatorLine() { return std::string_view(kSeparator.data(), kSeparator.size()); }

}  // namespace fnissare
