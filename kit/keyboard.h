// The keyboard: standard input. On a terminal a key is read raw and
// unechoed, and the terminal's mode is restored right after; off a terminal
// a key is one byte.
#ifndef KOLM_KIT_KEYBOARD_H_
#define KOLM_KIT_KEYBOARD_H_

#include <cstdint>

// One key, not shown, once the console is out. A key without a character
// code gives 0 and leaves its scan code for the next call. Ends with a break
// check.
uint8_t GetKey();

// Before a prompt is shown: a terminal on standard input takes the raw mode
// of the next GetKey now, so that a key typed the moment the prompt appears
// is not echoed by the terminal.
void PrepareKey();

// Whether standard input has ended (closed, exhausted or hung up); GetKey
// then returns 0 without waiting.
[[nodiscard]] bool KeyboardAtEnd();

// Whether the last GetKey came back without a key because the tool was
// stopped and continued while it waited: the prompt is to be shown again.
[[nodiscard]] bool KeyboardResumed();

#endif  // KOLM_KIT_KEYBOARD_H_
