// Plain text written straight to a descriptor, for the options that print and end without
// touching the terminal.
#pragma once

#include <string_view>

#include "terminal/charset.h"

namespace fnissare {

// "fnissare: ", the code page 437 message in the terminal's codeset, then `host_text` (a path
// or a system message, already in it) and a line break. What in `host_text` would act on the
// terminal (it may come from the command line) is shown as a code.
void Complain(int fd, const Charset& charset, std::string_view cp437_message,
              std::string_view host_text = {});

}  // namespace fnissare
