// Running a piece of a tool in a child process for the kit's own tests: the
// child starts as a tool that a shell starts, with keys on standard input and
// standard output a pipe, runs the piece and ends as a tool.
#ifndef KOLM_TESTS_IN_CHILD_H_
#define KOLM_TESTS_IN_CHILD_H_

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "kit/runtime.h"
#include "tests/reset_signals.h"

struct ChildRun {
  int exit_code;
  std::string console;
};

inline ChildRun InChild(const std::function<void()>& body, const std::string& keys = "") {
  int in[2], out[2];
  if (pipe(in) != 0 || pipe(out) != 0) return {-1, ""};
  const pid_t pid = fork();
  if (pid == 0) {
    ResetSignals();
    dup2(in[0], STDIN_FILENO);
    dup2(out[1], STDOUT_FILENO);
    close(in[0]);
    close(in[1]);
    close(out[0]);
    close(out[1]);
    char program[] = "tool";
    char* argv[] = {program, nullptr};
    StartTool(1, argv);
    body();
    EndTool(kExitNormal);
  }
  close(in[0]);
  close(out[1]);
  // The keys fit the pipe: a child that reads none of them does not hold the
  // write up, and one that has ended already loses them.
  signal(SIGPIPE, SIG_IGN);
  [[maybe_unused]] const ssize_t written = write(in[1], keys.data(), keys.size());
  close(in[1]);
  ChildRun run{-1, ""};
  char buffer[4096];
  for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;)
    run.console.append(buffer, static_cast<size_t>(n));
  close(out[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

#endif  // KOLM_TESTS_IN_CHILD_H_
