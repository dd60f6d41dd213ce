// Decoding whatever a terminal may send: each step takes between one byte
// and what is there, a key without a character code carries a scan code,
// and nothing waits for more once the input is known to be complete.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "kit/keys.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  for (size_t at = 0; at < size;) {
    const DecodedKey partial = DecodeKey(data + at, size - at, false);
    if (partial.status != DecodedKey::kNeedMore && (partial.length == 0 || partial.length > size - at))
      std::abort();
    const DecodedKey key = DecodeKey(data + at, size - at, true);
    if (key.status == DecodedKey::kNeedMore) std::abort();
    if (key.length == 0 || key.length > size - at) std::abort();
    if (key.status == DecodedKey::kKey && key.code == 0 && key.scan == 0) std::abort();
    at += key.length;
  }
  return 0;
}
