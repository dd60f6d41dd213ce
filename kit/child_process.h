// A child process of the tool for work that may end the process it runs in
// (a library that aborts, or one whose allocation fails): the child dies
// with the tool and leaves Ctrl-C to it, and the tool waits for it, a break
// ending the child.
#ifndef KOLM_KIT_CHILD_PROCESS_H_
#define KOLM_KIT_CHILD_PROCESS_H_

#include <sys/types.h>

#include <cstdint>

// Forks, the console flushed first so that the child does not write the
// tool's text again. Returns 0 in the child, which is killed when the tool
// ends and ignores SIGINT; the child's pid in the tool; -1 when the system
// has no process to spare. The child ends with _exit.
pid_t StartChild();

// How a child ended: exited with its exit code, or not (a signal ended it,
// or it could not be waited for).
struct ChildEnd {
  bool exited = false;
  uint8_t code = 0;
};

// Waits until the child has ended; a break that comes meanwhile kills it.
ChildEnd WaitForChild(pid_t child);

#endif  // KOLM_KIT_CHILD_PROCESS_H_
