// ParseInteger must never crash and must agree with a plain oracle: a
// decimal text is accepted exactly when its value fits 32 signed bits, a
// hexadecimal one when its digits fit 32 bits.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "kit/parse_integer.h"

namespace {

struct Oracle {
  bool accepted;
  int32_t value;
};

Oracle Expect(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  const bool hex = i < text.size() && text[i] == '$';
  if (hex) ++i;
  const std::string_view digits = text.substr(i);
  if (digits.empty()) return {false, 0};
  __int128 value = 0;
  for (char c : digits) {
    int digit;
    if (c >= '0' && c <= '9')
      digit = c - '0';
    else if (hex && c >= 'a' && c <= 'f')
      digit = c - 'a' + 10;
    else if (hex && c >= 'A' && c <= 'F')
      digit = c - 'A' + 10;
    else
      return {false, 0};
    value = value * (hex ? 16 : 10) + digit;
    if (value > (__int128{1} << 40)) value = __int128{1} << 40;  // already too large
  }
  if (hex) {
    if (value > 0xFFFFFFFF) return {false, 0};
    const auto bits = static_cast<uint32_t>(value);
    return {true, static_cast<int32_t>(negative ? 0u - bits : bits)};
  }
  if (negative) value = -value;
  if (value < INT32_MIN || value > INT32_MAX) return {false, 0};
  return {true, static_cast<int32_t>(value)};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const ParsedInteger parsed = ParseInteger(text);
  const Oracle expected = Expect(text);
  if ((parsed.error_position == 0) != expected.accepted) std::abort();
  if (parsed.value != expected.value) std::abort();
  if (parsed.error_position > size + 1) std::abort();
  return 0;
}
