// Reading an integer argument: decimal, or hexadecimal after "$", with an
// optional sign, signed 32-bit.
#ifndef KOLM_KIT_PARSE_INTEGER_H_
#define KOLM_KIT_PARSE_INTEGER_H_

#include <cstdint>
#include <string_view>

struct ParsedInteger {
  int32_t value;            // 0 on failure
  uint32_t error_position;  // 0 on success, else the 1-based place reading stopped
};

// Leading blanks (code 32, not tabs) are skipped; anything after the digits,
// trailing blanks included, is an error. Decimal accepts exactly -2^31 to
// 2^31 - 1; hexadecimal any 32 bits, taken as signed, then negated for "-".
[[nodiscard]] ParsedInteger ParseInteger(std::string_view text);

#endif  // KOLM_KIT_PARSE_INTEGER_H_
