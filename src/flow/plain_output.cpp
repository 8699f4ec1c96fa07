#include "flow/plain_output.h"

#include <cerrno>
#include <cstring>
#include <string>

#include "streams/write_all.h"
#include "text/shown_text.h"

namespace fnissare {

void Complain(int fd, const Charset& charset, std::string_view cp437_message,
              std::string_view host_text) {
  std::string line = "fnissare: " + charset.Text(cp437_message);
  line += ShownText(host_text, charset.utf8());
  line += '\n';
  WriteAll(fd, line);
}

bool PlainOutput::Flush(bool all) {
  if (failed_) return false;
  if (text_.empty() || (!all && text_.size() < kPiece)) return true;
  failed_ = !WriteAll(out_, text_);
  text_.clear();
  if (failed_) Complain(err_, charset_, failure_, std::strerror(errno));
  return !failed_;
}

}  // namespace fnissare
