// Story records as the program keeps them on disk, and the lines that frame them on screen.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "redirected_run.h"
#include "temp_dir.h"

namespace fnissare::e2e {

inline constexpr size_t kStoredLineSize = 240;
inline constexpr size_t kStoredLinesPerStory = 7;
inline constexpr size_t kStoredStorySize = kStoredLineSize * kStoredLinesPerStory;

// Typed text as a line holds it: cut after 240 bytes, filled with blanks.
std::string StoredLine(std::string_view cp437);

// A whole story from up to seven lines of code page 437 text; missing lines are blank.
std::string StoredStory(const std::vector<std::string>& lines);

// The code page 437 bytes of a UTF-8 text, for texts the tests write in plain Swedish.
std::string Cp437(std::string_view utf8);

// A header line as the screen shows it: "|", a blank, the UTF-8 text, blanks up to column 79
// and "|".
std::string HeaderText(std::string_view utf8);

// The separator under every header: 80 copies of byte 238 as the screen shows it.
std::string SeparatorText();

// The program with standard input and output redirected, in `dir`.
RedirectedOptions ProgramRedirected(const TempDir& dir, std::string input,
                                    Channel output = Channel::kPipe);

}  // namespace fnissare::e2e
