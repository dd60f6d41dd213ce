#include "kit/child_process.h"

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "kit/break_request.h"
#include "kit/console.h"

pid_t StartChild() {
  // Started with SIGCHLD ignored, the tool's children would be reaped by the
  // system, and the wait could not say how they ended.
  signal(SIGCHLD, SIG_DFL);
  FlushConsole();
  const pid_t tool = getpid();
  const pid_t child = fork();
  if (child == 0) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // The tool may have ended before the child asked to end with it.
    if (getppid() != tool) _exit(1);
    signal(SIGINT, SIG_IGN);
  }
  return child;
}

ChildEnd WaitForChild(pid_t child) {
  int status = 0;
  while (waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) return {};
    if (BreakRequest) kill(child, SIGKILL);
  }
  if (!WIFEXITED(status)) return {};
  return {true, static_cast<uint8_t>(WEXITSTATUS(status))};
}
