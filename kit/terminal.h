// The terminal's mode: raw and unechoed while a key is read, and put back as
// it was found on every way out of a tool.
#ifndef KOLM_KIT_TERMINAL_H_
#define KOLM_KIT_TERMINAL_H_

// Standard input, when it is a terminal, gives each byte as it is typed,
// unechoed; Ctrl-C still raises SIGINT.
void EnterRawMode();
void LeaveRawMode();

// Puts the terminal back in the mode EnterRawMode found it in, if a read is
// under way. Safe to call from a signal handler.
void RestoreTerminal();

// Drops what has been typed on the terminal and not yet read.
void DropTypeAhead();

#endif  // KOLM_KIT_TERMINAL_H_
