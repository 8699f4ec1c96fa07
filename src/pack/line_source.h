// The lines of a story text, read a piece at a time so that memory does not grow with the
// text, and turned into UTF-8 on the way when the text is in another encoding.
#pragma once

#include <iconv.h>

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace fnissare {

// Longer than any line a story can hold: 64 records of 1680 cells, at most 9 bytes to a cell
// (an overstruck 4-byte character). A longer line is refused rather than held in memory.
inline constexpr size_t kMaxLineBytes = size_t{1} << 20;

class LineSource {
 public:
  // Fills the buffer and returns the bytes read, 0 at the end, or -1 with errno set.
  using Reader = std::function<long(char* buffer, size_t size)>;

  // `name` is for messages. An empty `encoding` means UTF-8, which is passed on as it is and
  // checked where it is decoded.
  LineSource(Reader reader, std::string name, std::string_view encoding);
  ~LineSource();
  LineSource(const LineSource&) = delete;
  LineSource& operator=(const LineSource&) = delete;

  // The next line without its line end (LF or CR LF); false at the end of the text or on an
  // error, which error() then holds. The view lasts until the next call.
  bool Next(std::string_view& line);
  size_t line_number() const { return line_number_; }
  const std::string& error() const { return error_; }

 private:
  bool Fill();  // false at the end or on an error
  bool Convert(bool at_end);
  size_t LineOfPending() const;

  Reader reader_;
  std::string name_;
  std::string encoding_;
  iconv_t converter_ = reinterpret_cast<iconv_t>(-1);
  std::string raw_;   // bytes read and not yet converted
  std::string data_;  // UTF-8 from `start_` on not yet handed out as lines
  size_t start_ = 0;
  size_t scanned_ = 0;  // no line end in data_[start_, scanned_)
  size_t line_number_ = 0;
  bool ended_ = false;
  std::string error_;
};

}  // namespace fnissare
