// Decoding the byte sequences that a terminal sends for one key into the PC
// keyboard's codes: a character code, or 0 and a scan code.
#ifndef KOLM_KIT_KEYS_H_
#define KOLM_KIT_KEYS_H_

#include <cstddef>
#include <cstdint>

struct DecodedKey {
  enum Status : uint8_t {
    kNeedMore,  // a prefix of a sequence: wait for more bytes
    kKey,       // code, and scan when code is 0
    kUnknown,   // a complete sequence of no PC key: skip length bytes
  };
  Status status;
  size_t length;  // bytes of the input that the key takes
  uint8_t code;
  uint8_t scan;
};

// Decodes the key at the start of bytes[0, length), length at least 1.
// at_end says that no more bytes will come (the terminal fell silent): a
// lone Esc is then the Esc key and Esc with a letter is Alt with the letter.
[[nodiscard]] DecodedKey DecodeKey(const uint8_t* bytes, size_t length, bool at_end);

#endif  // KOLM_KIT_KEYS_H_
