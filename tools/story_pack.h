// Stories are written as UTF-8 text, one story a block between lines holding a single "%", and
// packed into the record files the program reads.
#pragma once

#include <cstddef>
#include <filesystem>
#include <iosfwd>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace fnissare {

// A page shows the seven 240-byte lines of a record as 21 rows of 80 columns.
inline constexpr size_t kPageColumns = 80;
inline constexpr size_t kPageRows = 21;

// One story of a text file as its rows stand on the page: tabs expanded to stops every 8
// columns, trailing blanks of each row and trailing empty rows removed.
struct TextStory {
  size_t number = 0;      // counts the non-empty stories of the file from 1
  size_t first_line = 0;  // the line of the file that holds row 1
  std::vector<std::u32string> rows;
};

struct SplitResult {
  std::vector<TextStory> stories;
  std::string error;  // empty, or where the text is not UTF-8
};

// Stories with no rows, or blank rows only, are left out. `file_name` is for messages.
SplitResult SplitStories(std::string_view text, std::string_view file_name);

struct PackOptions {
  bool skip_unfit = false;  // leave out stories that do not fit a page instead of failing
};

struct PackResult {
  std::string records;  // whole records of code page 437
  size_t packed = 0;
  size_t skipped = 0;
  std::string error;  // empty on success; else "FILE:LINE: story N, row R: what is wrong"
};

PackResult PackStories(std::string_view text, std::string_view file_name,
                       const PackOptions& options = {});

// Every whole record as a story of up to 21 rows, trailing blanks of each row and trailing empty
// rows removed, stories separated by "%" lines. A trailing partial record is ignored.
std::string UnpackStories(std::string_view records);

// The file forms write a temporary file beside `out` and rename it, so `out` is either complete
// or untouched. They return an error message, empty on success.
std::string PackFile(const std::filesystem::path& in, const std::filesystem::path& out,
                     const PackOptions& options, PackResult* summary = nullptr);
// `ignored_bytes` receives the length of a trailing partial record.
std::string UnpackFile(const std::filesystem::path& in, const std::filesystem::path& out,
                       size_t* ignored_bytes = nullptr);

// The command line of fnissare-pack, without the program name; returns the exit status. An
// unpack output of "-" goes to `out`.
int RunPackCommand(std::span<const std::string_view> args, std::ostream& out, std::ostream& err);

}  // namespace fnissare
