// Stories are written as text, one story a block between lines holding a single "%", and
// packed into the record files the program reads.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <iosfwd>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "pack/story_text.h"

namespace fnissare {

// The name the report gives an input or output of "-".
inline constexpr std::string_view kStdinName = "standard input";

struct PackOptions {
  // Refuse the whole text at the first story that does not fit a page as it is.
  bool strict = false;
  // Leave out the stories that do not fit a page as they are, instead of adapting them.
  bool skip_unfit = false;
  std::string from_encoding = {};  // iconv's name of the text's encoding; empty for UTF-8
  // Pack the stories that would mostly show as "?" too, instead of leaving them out.
  bool keep_unreadable = false;
  // Turn the letters A-Z and a-z back 13 places, as collections kept out of casual sight are
  // stored. Packing a file also does so when the index file beside it says it is rotated.
  bool rot13 = false;
};

struct PackResult {
  std::string records;             // whole records of code page 437 (PackStories only)
  std::vector<std::string> notes;  // one line for each story changed or left out (PackStories only)
  size_t packed = 0;               // stories
  size_t records_written = 0;
  size_t wrapped = 0;         // stories with rows wrapped
  size_t split = 0;           // stories that went on over more than one record
  size_t transliterated = 0;  // stories with characters written as others
  size_t cleaned = 0;         // stories with overstrikes resolved or controls dropped
  size_t left_out = 0;
  size_t with_unknown = 0;  // stories packed with characters that had nothing near and are "?"
  size_t unknown = 0;       // those characters
  std::string error;        // empty on success; else "FILE:LINE: story N, row R: what is wrong"
};

// Receives each note as it is made: "FILE:LINE: story N: what was done".
using NoteSink = std::function<void(const std::string&)>;

PackResult PackStories(std::string_view text, std::string_view file_name,
                       const PackOptions& options = {});

// Every whole record as rows of text, trailing blanks of each row and trailing empty rows
// removed, stories separated by "%" lines; the records of a story that goes on over several
// are joined again. A trailing partial record is ignored.
std::string UnpackStories(std::string_view records);

// The file forms read and write a piece at a time; an `in` or `out` of "-" is standard input
// or output. An output that is the input file is refused. Packing writes nothing on an error or
// when no story was packed; unpacking passes its text on to standard output, a device or a pipe
// as it comes, and writes a file only when it ends well. They return an error message, empty on
// success.
std::string PackFile(const std::filesystem::path& in, const std::filesystem::path& out,
                     const PackOptions& options, PackResult* summary = nullptr,
                     const NoteSink& notes = {});
// `ignored_bytes` receives the length of a trailing partial record. An input without a whole
// record, or with more than a story file can hold, is refused.
std::string UnpackFile(const std::filesystem::path& in, const std::filesystem::path& out,
                       size_t* ignored_bytes = nullptr);

// PackFile and UnpackFile, with an output of "-" written to `stdout_stream` when given, else
// to descriptor 1.
std::string PackFileTo(const std::filesystem::path& in, const std::filesystem::path& out,
                       std::ostream* stdout_stream, const PackOptions& options, PackResult& result,
                       const NoteSink& notes);
std::string UnpackFileTo(const std::filesystem::path& in, const std::filesystem::path& out,
                         std::ostream* stdout_stream, size_t* ignored_bytes);

}  // namespace fnissare
