// Writing text and numbers to the console or to a text file, right-aligned
// in a width. While an I/O error is pending these write nothing.
#ifndef KOLM_KIT_FORMAT_H_
#define KOLM_KIT_FORMAT_H_

#include <cstdint>
#include <string_view>

#include "kit/files.h"

// A width at or below the text's length adds nothing and never shortens it.
void WriteText(TextFile& destination, std::string_view text, int16_t width);
void WriteChar(TextFile& destination, uint8_t character, int16_t width);
// Decimal with as few digits as possible, "-" before a negative value.
void WriteNumber(TextFile& destination, int32_t value, int16_t width);
// Carriage return, then line feed.
void WriteLineEnd(TextFile& destination);

#endif  // KOLM_KIT_FORMAT_H_
