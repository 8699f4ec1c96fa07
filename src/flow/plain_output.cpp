/*
 * Builds a complaint as one string, converting each part by its own codeset, then writes it with a
 * single call.
 */
#include "flow/plain_output.h"

#include <string>

#include "terminal/shown_text.h"
#include "terminal/write_all.h"

namespace fnissare {

void Complain(int fd, const Charset& charset, std::string_view cp437_message,
              std::string_view host_text) {
  std::string line = "fnissare: " + charset.Text(cp437_message);
  line += ShownText(host_text, charset.utf8());
  line += '\n';
  // The result is dropped, so callers cannot learn whether the line was written.
  WriteAll(fd, line);
}

}  // namespace fnissare
