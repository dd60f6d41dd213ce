/*
 * Reads blanks, a sign, an optional "$" and digits in one pass into an unsigned magnitude, which
 * is negated last; FailAt turns the stopping index into a 1-based place, so that 0 can mean
 * success.
 */
#include "kit/parse_integer.h"

namespace {

ParsedInteger FailAt(size_t index) {
  return {0, static_cast<uint32_t>(index + 1)};
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

ParsedInteger ParseInteger(std::string_view text) {
  const size_t n = text.size();
  size_t i = 0;
  while (i < n && text[i] == ' ') ++i;
  if (i == n) return FailAt(n);
  bool negative = false;
  if (text[i] == '+' || text[i] == '-') {
    negative = text[i] == '-';
    if (++i == n) return FailAt(n);
  }
  int32_t value;
  if (text[i] == '$') {
    if (++i == n) return FailAt(n);
    uint32_t bits = 0;
    for (int digit; i < n && (digit = HexDigit(text[i])) >= 0; ++i) {
      // With the top four bits in use, one more digit would push them out; leading zeros leave
      // them clear, so "$000000000001" passes.
      if (bits >> 28 != 0) return FailAt(i);
      bits = bits << 4 | static_cast<uint32_t>(digit);
    }
    value = static_cast<int32_t>(negative ? 0u - bits : bits);
  } else {
    uint32_t magnitude = 0;
    for (; i < n && text[i] >= '0' && text[i] <= '9'; ++i) {
      // Below 2^28 the next step gives at most 2684354559, which fits 32 bits. No valid value is
      // lost: the first nine digits of 2147483648 make only 214748364.
      if (magnitude >= (1u << 28)) return FailAt(i);
      magnitude = magnitude * 10 + static_cast<uint32_t>(text[i] - '0');
    }
    if (magnitude != 0) {
      const uint32_t limit = negative ? 1u << 31 : (1u << 31) - 1;
      if (magnitude > limit) return FailAt(n);
    }
    value = static_cast<int32_t>(negative ? 0u - magnitude : magnitude);
  }
  // Also catches text without a single digit: "x" stops at index 0 and reports 1.
  if (i != n) return FailAt(i);
  return {value, 0};
}
