// Arbitrary terminal bytes, with the Esc wait running out now and then: the decoder never
// crashes, never makes a character key without a character, and holds nothing after a timeout.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "terminal/key_decoder.h"
#include "text/cp437.h"

namespace {

// This byte stands for "the Esc wait ran out" instead of being fed. It is one that a terminal
// sends rarely, so most inputs run long stretches without a timeout.
constexpr uint8_t kTimeoutMarker = 0xFE;

// No single byte completes more than a broken sequence, an Esc and the byte's own key.
constexpr size_t kMaxKeysPerByte = 3;

void Check(bool ok) {
  if (!ok) std::abort();
}

void CheckKeys(const std::vector<fnissare::Key>& keys, size_t from) {
  for (size_t i = from; i < keys.size(); ++i) {
    const fnissare::Key& key = keys[i];
    if (key.name == fnissare::KeyName::kChar || key.name == fnissare::KeyName::kAlt) {
      Check(key.ch != 0);
    } else {
      Check(key.ch == 0);
    }
    Check(key.mods <= (fnissare::kShift | fnissare::kAltMod | fnissare::kCtrl));
    // Only a character that truly has no byte is left for the keyboard to find a look-alike for.
    if (key.name == fnissare::KeyName::kNoByte) {
      Check(key.code_point >= 0x80 && !fnissare::UnicodeToCp437(key.code_point) && key.mods == 0);
    } else {
      Check(key.code_point == 0);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fnissare::KeyDecoder decoder;
  std::vector<fnissare::Key> keys;
  for (size_t i = 0; i < size; ++i) {
    const size_t before = keys.size();
    if (data[i] == kTimeoutMarker) {
      decoder.Timeout(keys);
      Check(!decoder.Pending());
      Check(keys.size() - before <= 2);
    } else {
      decoder.Feed(data[i], keys);
      Check(keys.size() - before <= kMaxKeysPerByte);
    }
    CheckKeys(keys, before);
  }
  const size_t before = keys.size();
  decoder.Timeout(keys);
  Check(!decoder.Pending());
  CheckKeys(keys, before);
  return 0;
}
