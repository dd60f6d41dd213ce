// Writing text and numbers to the console or to a text file, right-aligned
// in a width. While an I/O error is pending these write nothing.
#ifndef KOLM_KIT_FORMAT_H_
#define KOLM_KIT_FORMAT_H_

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "kit/files.h"

// A width at or below the text's length adds nothing and never shortens it.
void WriteText(TextFile& destination, std::string_view text, int16_t width);
void WriteChar(TextFile& destination, uint8_t character, int16_t width);
// Decimal with as few digits as possible, "-" before a negative value.
void WriteNumber(TextFile& destination, int32_t value, int16_t width);
// Carriage return, then line feed.
void WriteLineEnd(TextFile& destination);

// Formatting straight into a destination's buffer, for writers of many short
// lines such as a scene's vertex and face lines, where a call per piece would
// cost more than the formatting. BeginPiece makes room for up to room bytes
// (far less than a buffer) and returns where they go, or null while an I/O
// error is pending, when nothing may be written; the Put functions fill it
// and return the end; EndPiece takes the text and, on the console, shows it
// and makes the break check like every writing call.
[[nodiscard]] char* BeginPiece(TextFile& destination, size_t room);
void EndPiece(TextFile& destination, char* end);

inline char* PutText(char* out, std::string_view text) {
  std::memcpy(out, text.data(), text.size());
  return out + text.size();
}

inline int DecimalLength(uint32_t value) {
  int length = 1;
  for (uint32_t limit = 10; value >= limit && length < 10; limit *= 10) ++length;
  return length;
}

// The decimal digits of value, as few as it needs, written two at a time
// from the right.
inline char* PutDecimal(char* out, uint32_t value) {
  static constexpr char kPairs[] =
      "0001020304050607080910111213141516171819202122232425262728293031323334353637383940414243"
      "4445464748495051525354555657585960616263646566676869707172737475767778798081828384858687"
      "888990919293949596979899";
  char* const end = out + DecimalLength(value);
  char* digit = end;
  while (value >= 100) {
    digit -= 2;
    std::memcpy(digit, kPairs + 2 * (value % 100), 2);
    value /= 100;
  }
  if (value >= 10)
    std::memcpy(digit - 2, kPairs + 2 * value, 2);
  else
    digit[-1] = static_cast<char>('0' + value);
  return end;
}

// Right-aligned in width with blanks before it; never shortened.
inline char* PutDecimal(char* out, uint32_t value, int width) {
  for (int blanks = width - DecimalLength(value); blanks > 0; --blanks) *out++ = ' ';
  return PutDecimal(out, value);
}

#endif  // KOLM_KIT_FORMAT_H_
