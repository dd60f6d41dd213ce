/*
 * Sends the text gathered in Console's buffer to standard output: as plain bytes, or on a terminal
 * with control codes turned into glyphs. StartConsole has to run first, as it sets the descriptor
 * and the terminal test that flushing, showing and clearing go by.
 */
#include "kit/console.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cstring>

TextFile Console;

namespace {

bool on_terminal = false;

// Code page 437's pictures of the control codes, for codes 0 to 31 and 127.
constexpr std::string_view kControlGlyphs[32] = {
    " ", "☺", "☻", "♥", "♦", "♣", "♠", "•", "◘", "○", "◙", "♂", "♀", "♪", "♫", "☼",
    "►", "◄", "↕", "‼", "¶", "§", "▬", "↨", "↑", "↓", "→", "←", "∟", "↔", "▲", "▼"};
constexpr std::string_view kDeleteGlyph = "⌂";

}  // namespace

void StartConsole() {
  Console.fd = STDOUT_FILENO;
  Console.used = 0;
  on_terminal = isatty(STDOUT_FILENO) == 1;
}

size_t RenderForTerminal(const uint8_t* text, size_t length, uint8_t* out) {
  uint8_t* const start = out;
  for (size_t i = 0; i < length; ++i) {
    const uint8_t c = text[i];
    std::string_view glyph;
    if (c == 7 || c == 8 || c == 10 || c == 13 || (c >= 32 && c != 127)) {
      *out++ = c;
      continue;
    }
    // Only codes 0 to 31 and 127 get here, so the index stays inside the 32 glyphs.
    glyph = c == 127 ? kDeleteGlyph : kControlGlyphs[c];
    // A glyph takes up to three bytes: "A" and code 3 go in as 2 bytes and come out as 4, the
    // heart being E2 99 A5.
    std::memcpy(out, glyph.data(), glyph.size());
    out += glyph.size();
  }
  return static_cast<size_t>(out - start);
}

void FlushConsole() {
  if (Console.used == 0) return;
  if (on_terminal) {
    // Room for a full buffer of three-byte glyphs, 196608 bytes, kept off the stack.
    static uint8_t rendered[kTextBufferBytes * kRenderedBytesPerByte];
    WriteFully(Console.fd, rendered, RenderForTerminal(Console.buffer, Console.used, rendered));
  } else {
    WriteFully(Console.fd, Console.buffer, Console.used);
  }
  // A console that cannot be written (a closed pipe) loses the text and
  // nothing else: the tool's files are what matters.
  Console.used = 0;
}

void ShowConsole() {
  if (on_terminal) FlushConsole();
}

void ClearConsole() {
  if (!on_terminal) return;
  FlushConsole();
  static constexpr char kClearAndHome[] = "\x1b[H\x1b[2J";
  // Goes straight to the descriptor, after the older text: through the buffer, ESC (27) would be
  // rendered as "←".
  WriteFully(Console.fd, kClearAndHome, sizeof kClearAndHome - 1);
}

ConsoleSize ConsoleWindow() {
  struct winsize size = {};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0) return {};
  return {size.ws_col, size.ws_row, size.ws_xpixel, size.ws_ypixel};
}

int ConsoleColumns() { return ConsoleWindow().columns; }
