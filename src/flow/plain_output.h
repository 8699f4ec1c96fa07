// Plain text written straight to a descriptor, for the options that print and end without
// touching the terminal.
#pragma once

#include <string>
#include <string_view>

#include "terminal/charset.h"

namespace fnissare {

// "fnissare: ", the code page 437 message in the terminal's codeset, then `host_text` (a path
// or a system message, already in it) and a line break. What in `host_text` would act on the
// terminal (it may come from the command line) is shown as a code.
void Complain(int fd, const Charset& charset, std::string_view cp437_message,
              std::string_view host_text = {});

// Appends one row of text (without its line end) with a line end, as rows of at most `width`
// columns when it is wider: broken at blanks, which the break swallows, a word wider than a row
// cut, each row indented as the first, by no more than half the width so that text still fits.
// A character is a column; with `utf8` a character is a UTF-8 sequence, else a byte.
void AppendWrapped(std::string_view row, size_t width, bool utf8, std::string& out);

// Standard output a piece at a time, so that what is held stays small however much is printed;
// a failed write is said once, with `cp437_failure` before the system's reason, and nothing
// more is written. With a `width`, rows wider than it are wrapped (AppendWrapped); without,
// the text is written as it is.
class PlainOutput {
 public:
  PlainOutput(const Charset& charset, int out, int err, std::string_view cp437_failure,
              size_t width = 0)
      : charset_(charset), out_(out), err_(err), failure_(cp437_failure), width_(width) {}

  std::string& text() { return text_; }
  // Writes what is held once there is enough of it, or all of it when `all`; false once a
  // write has failed.
  bool Flush(bool all = false);

 private:
  static constexpr size_t kPiece = 16 * 1024;

  const Charset& charset_;
  int out_;
  int err_;
  std::string_view failure_;
  size_t width_;
  std::string text_;
  std::string wrapped_;
  bool failed_ = false;
};

}  // namespace fnissare
