/*
 * Puts text, characters and numbers, right-aligned, into a TextFile's buffer. The Write functions
 * all end in WriteAligned, which does nothing while an error is pending and otherwise pads,
 * appends and, for the console alone, shows the text and checks for a break. BeginPiece and
 * EndPiece bypass it: the caller formats into the buffer between the two calls and must write
 * nothing else to that destination meanwhile.
 */
#include "kit/format.h"

#include "kit/console.h"
#include "kit/runtime.h"

namespace {

// The console is a TextFile too and is told from the others by its address.
void Flush(TextFile& destination) {
  if (&destination == &Console)
    FlushConsole();
  else
    FlushTextFile(destination);
}

// With 10 bytes free, a text of 25 goes in as 10, a flush, then 15. A flush must leave room, or
// the loop would not end.
void Append(TextFile& destination, std::string_view text) {
  while (!text.empty()) {
    if (destination.used == kTextBufferBytes) Flush(destination);
    text.remove_prefix(FillTextBuffer(destination, text));
  }
}

// Each writing call's text is shown on a terminal before the call returns,
// and the call ends with a break check.
void Written(TextFile& destination) {
  if (&destination != &Console) return;
  ShowConsole();
  CheckBreak();
}

// A count of 37 goes out as 16, 16 and 5; zero or less adds nothing.
void AppendBlanks(TextFile& destination, int count) {
  static constexpr std::string_view kBlanks = "                ";
  while (count > 0) {
    const int part = count < 16 ? count : 16;
    Append(destination, kBlanks.substr(0, static_cast<size_t>(part)));
    count -= part;
  }
}

// Text of length bytes, after the blanks that right-align it in width.
void WriteAligned(TextFile& destination, const char* text, size_t length, int16_t width) {
  if (PendingIoError != 0) return;
  // The sign is tested first, since a negative width cast to size_t would become huge.
  if (width > 0 && static_cast<size_t>(width) > length)
    AppendBlanks(destination, width - static_cast<int>(length));
  Append(destination, {text, length});
  Written(destination);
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
  // Room for a sign and ten digits, with no terminator.
  char text[11];
  char* end = text;
  if (value < 0) *end++ = '-';
  // Negating as unsigned avoids overflow: INT32_MIN gives 2147483648.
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
  // Tested again because the flush above may have failed.
  if (PendingIoError != 0) return nullptr;
  return reinterpret_cast<char*>(destination.buffer + destination.used);
}

void EndPiece(TextFile& destination, char* end) {
  // The piece counts as written only from here; end must not lie beyond the room asked for.
  destination.used = static_cast<size_t>(reinterpret_cast<uint8_t*>(end) - destination.buffer);
  Written(destination);
}
