// What a frame for a terminal may hold: our own CSI sequences, text, and only CR, LF and BEL
// of the control bytes. Anything else would let a byte of the model act on the terminal.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace fnissare::fuzz {

inline void CheckFrame(std::string_view frame) {
  for (size_t i = 0; i < frame.size(); ++i) {
    const auto b = static_cast<uint8_t>(frame[i]);
    if (b == 0x1B) {
      if (i + 1 >= frame.size() || frame[i + 1] != '[') std::abort();
      i += 2;
      while (i < frame.size() && static_cast<uint8_t>(frame[i]) >= 0x20 &&
             static_cast<uint8_t>(frame[i]) <= 0x3F) {
        ++i;
      }
      if (i >= frame.size()) std::abort();
      continue;
    }
    if ((b < 0x20 && b != '\r' && b != '\n' && b != '\a') || b == 0x7F) std::abort();
  }
}

}  // namespace fnissare::fuzz
