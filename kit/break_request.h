// The break request: the one piece of tool-wide state that a signal sets at
// any moment. It sits below everything else in the kit, so that the file
// layer too can end a wait when the user presses Ctrl-C.
#ifndef KOLM_KIT_BREAK_REQUEST_H_
#define KOLM_KIT_BREAK_REQUEST_H_

#include <csignal>

enum : sig_atomic_t {
  kNoBreak = 0,
  kBreakRequested = 1,  // by SIGINT, not yet acted on
  kBreakActedOn = 2,    // "^C" is on its way and the tool is ending
};

// Set by SIGINT; the break check acts on it at the next console write, key
// read or the tool's end. While it is set, nothing waits any more for a
// FIFO, a pipe, a terminal or a socket.
extern volatile sig_atomic_t BreakRequest;

#endif  // KOLM_KIT_BREAK_REQUEST_H_
