/*
 * Cuts a reader's bytes into lines: they go into data_, through raw_ and iconv first when an
 * encoding is named, and Next splits them at each LF. Next calls Fill once data_ holds no further
 * line end, and Fill starts by dropping what was handed out, which moves the bytes earlier views
 * point to. The first error stays in error_ and stops all later calls.
 */
#include "pack/line_source.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

#include "text/shown_text.h"

namespace fnissare {
namespace {

constexpr size_t kChunk = 65536;
const auto kNoConverter = reinterpret_cast<iconv_t>(-1);

}  // namespace

LineSource::LineSource(Reader reader, std::string name, std::string_view encoding)
    : reader_(std::move(reader)), name_(std::move(name)), encoding_(encoding) {
  if (encoding_.empty()) return;
  converter_ = ::iconv_open("UTF-8", encoding_.c_str());
  if (converter_ == kNoConverter) {
    error_ = "--from-encoding " + ShownText(encoding_) + ": no such encoding (iconv -l lists them)";
  }
}

LineSource::~LineSource() {
  if (converter_ != kNoConverter) ::iconv_close(converter_);
}

size_t LineSource::LineOfPending() const {
  return line_number_ + 1 +
         static_cast<size_t>(
             std::count(data_.begin() + static_cast<long>(start_), data_.end(), '\n'));
}

bool LineSource::Convert(bool at_end) {
  std::array<char, kChunk> out;
  char* in = raw_.data();
  size_t in_left = raw_.size();
  for (;;) {
    char* to = out.data();
    size_t to_left = out.size();
    const size_t done = ::iconv(converter_, &in, &in_left, &to, &to_left);
    // Taken at once, since the append below may change errno.
    const int error = errno;
    data_.append(out.data(), out.size() - to_left);
    if (done != static_cast<size_t>(-1)) break;
    // Only the output chunk was full; iconv has moved `in` past what it used, so the next round
    // goes on from there.
    if (error == E2BIG) continue;
    if (error == EINVAL && !at_end) break;  // a character split between two reads
    error_ = name_ + ":" + std::to_string(LineOfPending()) + ": the text is not valid " +
             ShownText(encoding_) + "; name the file's encoding with --from-encoding";
    return false;
  }
  // The first bytes of a split character stay for the next read to complete.
  raw_.erase(0, raw_.size() - in_left);
  return true;
}

bool LineSource::Fill() {
  if (ended_ || !error_.empty()) return false;
  if (start_ > 0) {
    data_.erase(0, start_);
    scanned_ -= start_;
    start_ = 0;
  }
  std::array<char, kChunk> buffer;
  for (;;) {
    const long got = reader_(buffer.data(), buffer.size());
    if (got < 0) {
      if (errno == EINTR) continue;
      error_ = name_ + ": cannot read: " + std::strerror(errno);
      return false;
    }
    if (got == 0) {
      ended_ = true;
      // No read can complete a split character now, so one left in raw_ is an error.
      if (converter_ != kNoConverter && !Convert(true)) return false;
      return !data_.empty();
    }
    if (converter_ == kNoConverter) {
      data_.append(buffer.data(), static_cast<size_t>(got));
      return true;
    }
    raw_.append(buffer.data(), static_cast<size_t>(got));
    if (!Convert(false)) return false;
    // A short read may hold only part of a character and yield no text yet.
    if (!data_.empty()) return true;
  }
}

bool LineSource::Next(std::string_view& line) {
  if (!error_.empty()) return false;
  for (;;) {
    const size_t end = data_.find('\n', scanned_);
    if (end != std::string::npos && end - start_ <= kMaxLineBytes) {
      line = std::string_view(data_).substr(start_, end - start_);
      start_ = scanned_ = end + 1;
      break;
    }
    scanned_ = data_.size();
    // Too long either way: the line end lies beyond the limit, or that many bytes came without
    // one.
    if (end != std::string::npos || scanned_ - start_ > kMaxLineBytes) {
      error_ = name_ + ":" + std::to_string(line_number_ + 1) + ": the line is longer than " +
               std::to_string(kMaxLineBytes) + " bytes, more than any story can hold";
      return false;
    }
    // For an unended last line, the Fill that meets the end returns true for what is left, and the
    // next one returns false.
    if (!Fill()) {
      if (!error_.empty() || start_ == data_.size()) return false;
      line = std::string_view(data_).substr(start_);  // the last line has no line end
      start_ = scanned_ = data_.size();
      break;
    }
  }
  ++line_number_;
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return true;
}

}  // namespace fnissare
