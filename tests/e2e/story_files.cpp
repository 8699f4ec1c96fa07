/*
 * Builds the fixed-size story records and framed screen lines that tests compare with, and the
 * options that start the program in a test's folder.
 */
#include "story_files.h"

#include <algorithm>
#include <optional>
#include <stdexcept>

#include "text/cp437.h"

namespace fnissare::e2e {

std::string StoredLine(std::string_view cp437) {
  std::string line(cp437.substr(0, kStoredLineSize));
  line.resize(kStoredLineSize, ' ');
  return line;
}

std::string StoredStory(const std::vector<std::string>& lines) {
  if (lines.size() > kStoredLinesPerStory) throw std::invalid_argument("more than seven lines");
  std::string story;
  for (const std::string& line : lines) story += StoredLine(line);
  // Each line is already 240 bytes, so two lines make 480 and the blanks added here fill the other
  // five, up to 1680.
  story.resize(kStoredStorySize, ' ');
  return story;
}

std::string Cp437(std::string_view utf8) {
  const std::optional<std::string> bytes = Utf8ToCp437(utf8);
  if (!bytes) throw std::invalid_argument("no code page 437 form: " + std::string(utf8));
  return *bytes;
}

std::string HeaderText(std::string_view utf8) {
  int columns = 0;
  // UTF-8 continuation bytes (10xxxxxx) are not counted, so "Å", two bytes, takes one column.
  for (char c : utf8) columns += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  std::string line = "| " + std::string(utf8);
  // Clamped at zero, since a negative count cast to size_t would be enormous; text over 77 columns
  // pushes the closing bar out.
  line.append(static_cast<size_t>(std::max(0, 77 - columns)), ' ');
  return line + "|";
}

std::string SeparatorText() {
  std::string line;
  for (int i = 0; i < 80; ++i) AppendUtf8(line, Cp437Glyph(238));
  return line;
}

RedirectedOptions ProgramRedirected(const TempDir& dir, std::string input, Channel output) {
  RedirectedOptions options;
  options.child.argv = {FNISSARE_EXE};
  options.child.working_dir = dir.path();
  options.input = std::move(input);
  options.output_channel = output;
  return options;
}

}  // namespace fnissare::e2e
