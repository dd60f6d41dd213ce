// The console: the tools' text screen, which here is standard output.
//
// On a terminal the text is rendered with VT sequences: the PC's glyphs for
// control codes, a clear for the switch to text mode, and each writing call's
// text shown before it returns. Off a terminal the console writes the plain
// byte stream (CR LF line ends, backspaces as byte 8) in large blocks.
#ifndef KOLM_KIT_CONSOLE_H_
#define KOLM_KIT_CONSOLE_H_

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "kit/files.h"

extern TextFile Console;

void StartConsole();

// Everything written so far goes out to standard output.
void FlushConsole();

// On a terminal, what has been written so far is shown now; off a terminal
// it waits for a full buffer or the end.
void ShowConsole();

// The text screen cleared, cursor at the top-left; nothing off a terminal.
void ClearConsole();

// The size of the terminal that standard output is, as it says it: its
// columns and rows, and its pixels across and down; each 0 where it does
// not say, all 0 when it is no terminal.
struct ConsoleSize {
  int columns = 0, rows = 0;
  int pixel_width = 0, pixel_height = 0;
};
ConsoleSize ConsoleWindow();

// Its width in columns alone.
int ConsoleColumns();

// Rewrites console bytes as a terminal shows them: BEL, BS, LF and CR act,
// code 0 is a blank cell, the other control codes are the PC's glyphs in
// UTF-8, and bytes from 128 up pass unchanged. out needs room for
// kRenderedBytesPerByte times length bytes; returns the number written.
constexpr size_t kRenderedBytesPerByte = 3;
[[nodiscard]] size_t RenderForTerminal(const uint8_t* text, size_t length, uint8_t* out);

#endif  // KOLM_KIT_CONSOLE_H_
