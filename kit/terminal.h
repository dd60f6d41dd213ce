// The terminal's mode: raw and unechoed while a key is read, put back as it
// was found on every way out of a tool and for a stop, and raw again when
// the tool continues in the foreground.
#ifndef KOLM_KIT_TERMINAL_H_
#define KOLM_KIT_TERMINAL_H_

// A key read begins and ends: standard input, when it is a terminal, gives
// each byte as it is typed, unechoed; Ctrl-C still raises SIGINT, while
// Ctrl-\ and Ctrl-Z come in as keys.
void EnterRawMode();
void LeaveRawMode();

// Puts the terminal back in the mode EnterRawMode found it in, if it is raw.
// Safe to call from a signal handler.
void RestoreTerminal();

// After a stop: a key read under way puts its raw mode back, over the mode
// the terminal now has, once the tool is in the foreground again. Safe to
// call from a signal handler.
void ResumeTerminal();

// Whether raw mode came back after a stop since the last ForgetResume.
[[nodiscard]] bool RawModeResumed();
void ForgetResume();

// Drops what has been typed on the terminal and not yet read.
void DropTypeAhead();

// Whether the terminal on standard input and output, asked for its device
// attributes, names sixel graphics among them within timeout_ms; false off
// a terminal or without an answer. The answer is read, not left as typed.
bool TerminalDrawsSixel(int timeout_ms);

#endif  // KOLM_KIT_TERMINAL_H_
