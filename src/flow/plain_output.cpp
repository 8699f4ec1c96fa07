#include "flow/plain_output.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include "streams/write_all.h"
#include "text/shown_text.h"

namespace fnissare {
namespace {

bool StartsCharacter(char byte, bool utf8) {
  return !utf8 || (static_cast<unsigned char>(byte) & 0xC0) != 0x80;
}

// Where the character after the first `columns` of `text` starts; its size when it is shorter.
size_t EndOfColumns(std::string_view text, size_t columns, bool utf8) {
  for (size_t at = 0; at < text.size(); ++at) {
    if (StartsCharacter(text[at], utf8) && columns-- == 0) return at;
  }
  return text.size();
}

}  // namespace

void Complain(int fd, const Charset& charset, std::string_view cp437_message,
              std::string_view host_text) {
  std::string line = "fnissare: " + charset.Text(cp437_message);
  line += ShownText(host_text, charset.utf8());
  line += '\n';
  // The result is dropped, so callers cannot learn whether the line was written.
  WriteAll(fd, line);
}

void AppendWrapped(std::string_view row, size_t width, bool utf8, std::string& out) {
  if (width == 0 || EndOfColumns(row, width, utf8) == row.size()) {
    out.append(row).append("\n");
    return;
  }
  const size_t indent = std::min(row.find_first_not_of(' '), row.size());
  const std::string lead(std::min(indent, width / 2), ' ');
  const size_t room = width - lead.size();
  std::string_view rest = row.substr(indent);
  if (rest.empty()) out += '\n';
  while (!rest.empty()) {
    size_t cut = EndOfColumns(rest, room, utf8);
    if (cut < rest.size() && rest[cut] != ' ') {
      // The row breaks at the blank before the word that does not fit, unless that word fills
      // the row alone.
      const size_t blank = rest.rfind(' ', cut);
      if (blank != std::string_view::npos) cut = blank;
    }
    std::string_view piece = rest.substr(0, cut);
    piece = piece.substr(0, piece.find_last_not_of(' ') + 1);
    out.append(lead).append(piece).append("\n");
    rest.remove_prefix(cut);
    rest.remove_prefix(std::min(rest.find_first_not_of(' '), rest.size()));
  }
}

bool PlainOutput::Flush(bool all) {
  if (failed_) return false;
  if (text_.empty() || (!all && text_.size() < kPiece)) return true;
  const std::string* written = &text_;
  if (width_ > 0) {
    // Only whole rows are wrapped, unless the end is asked for or what is held is one row
    // without an end.
    const size_t last_end = text_.rfind('\n');
    const size_t rows_end = all || last_end == std::string::npos ? text_.size() : last_end + 1;
    wrapped_.clear();
    for (std::string_view rows(text_.data(), rows_end); !rows.empty();) {
      const size_t end = rows.find('\n');
      AppendWrapped(rows.substr(0, end), width_, charset_.utf8(), wrapped_);
      if (end == std::string_view::npos) {
        wrapped_.pop_back();  // a row that had no line end gets none
        break;
      }
      rows.remove_prefix(end + 1);
    }
    text_.erase(0, rows_end);
    written = &wrapped_;
  }
  failed_ = !WriteAll(out_, *written);
  if (written == &text_) text_.clear();
  if (failed_) Complain(err_, charset_, failure_, std::strerror(errno));
  return !failed_;
}

}  // namespace fnissare
