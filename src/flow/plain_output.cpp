#include "flow/plain_output.h"

#include <unistd.h>

#include <cerrno>
#include <string>

#include "terminal/shown_text.h"

namespace fnissare {

bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t put = ::write(fd, bytes.data(), bytes.size());
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(put));
  }
  return true;
}

void Complain(int fd, const Charset& charset, std::string_view cp437_message,
              std::string_view host_text) {
  std::string line = "fnissare: " + charset.Text(cp437_message);
  line += ShownText(host_text, charset.utf8());
  line += '\n';
  WriteAll(fd, line);
}

}  // namespace fnissare
