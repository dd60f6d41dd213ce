// What a shell gives the programs it starts, for the harness's children.
#ifndef KOLM_TESTS_RESET_SIGNALS_H_
#define KOLM_TESTS_RESET_SIGNALS_H_

#include <signal.h>

// Every signal at its default action and none blocked, whatever the test
// program has set for itself; safe between fork and exec.
inline void ResetSignals() {
  for (int signal_number = 1; signal_number < NSIG; ++signal_number) signal(signal_number, SIG_DFL);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
}

#endif  // KOLM_TESTS_RESET_SIGNALS_H_
