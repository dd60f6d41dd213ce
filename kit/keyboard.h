// The keyboard: standard input. On a terminal a key is read raw and
// unechoed, and the terminal's mode is restored right after; off a terminal
// a key is one byte.
#ifndef KOLM_KIT_KEYBOARD_H_
#define KOLM_KIT_KEYBOARD_H_

#include <cstdint>

// One key, not shown. A key without a character code gives 0 and leaves its
// scan code for the next call. Ends with a break check.
uint8_t GetKey();

// Before a prompt is shown: a terminal on standard input takes the raw mode
// of the next GetKey now, so that a key typed the moment the prompt appears
// is not echoed by the terminal.
void PrepareKey();

// Whether standard input has ended (closed, exhausted or hung up); GetKey
// then returns 0 without waiting.
bool KeyboardAtEnd();

// Drops the keys typed ahead, as a break does.
void DiscardTypeAhead();

// Whether the last GetKey came back without a key because the tool was
// stopped and continued while it waited: the prompt is to be shown again.
bool KeyboardResumed();

// Puts the terminal back in the mode GetKey found it in, if a read is under
// way. Safe to call from a signal handler.
void RestoreTerminal();

// After a stop: a key read under way puts its raw mode back, over the mode
// the terminal now has, once the tool is in the foreground again. Safe to
// call from a signal handler.
void ResumeTerminal();

#endif  // KOLM_KIT_KEYBOARD_H_
