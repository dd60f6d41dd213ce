#include "kit/format.h"

#include <cstring>

#include "kit/console.h"

namespace {

void Flush(TextFile& destination) {
  if (&destination == &Console)
    FlushConsole();
  else
    FlushTextFile(destination);
}

void Append(TextFile& destination, const char* data, size_t length) {
  while (length > 0) {
    if (destination.used == kTextBufferBytes) Flush(destination);
    const size_t room = kTextBufferBytes - destination.used;
    const size_t part = length < room ? length : room;
    std::memcpy(destination.buffer + destination.used, data, part);
    destination.used += part;
    data += part;
    length -= part;
  }
}

void AppendBlanks(TextFile& destination, int count) {
  static constexpr char kBlanks[16] = {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ',
                                       ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
  while (count > 0) {
    const int part = count < 16 ? count : 16;
    Append(destination, kBlanks, static_cast<size_t>(part));
    count -= part;
  }
}

// Text of length bytes, after the blanks that right-align it in width.
void WriteAligned(TextFile& destination, const char* text, size_t length, int16_t width) {
  if (PendingIoError != 0) return;
  if (width > 0 && static_cast<size_t>(width) > length)
    AppendBlanks(destination, width - static_cast<int>(length));
  Append(destination, text, length);
  if (&destination == &Console) ConsoleWritten();
}

}  // namespace

void WriteText(TextFile& destination, std::string_view text, int16_t width) {
  WriteAligned(destination, text.data(), text.size(), width);
}

void WriteChar(TextFile& destination, uint8_t character, int16_t width) {
  const char text = static_cast<char>(character);
  WriteAligned(destination, &text, 1, width);
}

void WriteNumber(TextFile& destination, int32_t value, int16_t width) {
  char text[11];
  char* end = text;
  if (value < 0) *end++ = '-';
  const uint32_t magnitude =
      value < 0 ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
  end = PutDecimal(end, magnitude);
  WriteAligned(destination, text, static_cast<size_t>(end - text), width);
}

void WriteLineEnd(TextFile& destination) {
  WriteAligned(destination, "\r\n", 2, 0);
}

char* BeginPiece(TextFile& destination, size_t room) {
  if (PendingIoError == 0 && kTextBufferBytes - destination.used < room) Flush(destination);
  if (PendingIoError != 0) return nullptr;
  return reinterpret_cast<char*>(destination.buffer + destination.used);
}

void EndPiece(TextFile& destination, char* end) {
  destination.used = static_cast<size_t>(reinterpret_cast<uint8_t*>(end) - destination.buffer);
  if (&destination == &Console) ConsoleWritten();
}
