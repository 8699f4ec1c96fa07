// The one way bytes leave the program for a descriptor: all of them, a signal or not.
#pragma once

#include <string_view>

namespace fnissare {

// Writes all of `bytes`, again after a signal interrupts a write; false when the descriptor
// takes no more (errno tells why, when a write failed).
bool WriteAll(int fd, std::string_view bytes);

}  // namespace fnissare
