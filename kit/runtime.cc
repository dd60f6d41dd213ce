#include "kit/runtime.h"

#include <unistd.h>

#include <cstdlib>
#include <new>

#include "kit/command_line.h"
#include "kit/console.h"
#include "kit/files.h"
#include "kit/terminal.h"

volatile sig_atomic_t BreakRequest = 0;

namespace {

void OnBreak(int) { BreakRequest = 1; }

// The system's own Ctrl-C: end at once, writing nothing.
void OnTermination(int) {
  RestoreTerminal();
  _exit(kExitBreak);
}

void OnArithmeticFault(int, siginfo_t* info, void*) {
  RuntimeFailure(kRuntimeDivision, reinterpret_cast<uintptr_t>(info->si_addr));
}

void OnOutOfMemory() {
  RuntimeFailure(kRuntimeOutOfMemory, reinterpret_cast<uintptr_t>(__builtin_return_address(0)));
}

void Install(int signal_number, void (*handler)(int)) {
  struct sigaction action = {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  // No SA_RESTART: a key read must wake up to act on a break.
  sigaction(signal_number, &action, nullptr);
}

}  // namespace

void StartTool(int argc, char** argv) {
  Install(SIGINT, OnBreak);
  Install(SIGTERM, OnTermination);
  Install(SIGHUP, OnTermination);
  // The console may be a pipe that closes early; that loses text, not data.
  Install(SIGPIPE, SIG_IGN);
  struct sigaction fault = {};
  fault.sa_sigaction = OnArithmeticFault;
  fault.sa_flags = SA_SIGINFO;
  sigemptyset(&fault.sa_mask);
  sigaction(SIGFPE, &fault, nullptr);
  std::set_new_handler(OnOutOfMemory);

  StartConsole();
  SetCommandLine(argc, argv);
  FileOpenMode = kOpenReadWrite;
  PendingIoError = 0;
}

void CheckBreak() {
  if (!BreakRequest) return;
  DropTypeAhead();
  EndTool(kExitBreak);
}

void EndTool(uint8_t exit_code) {
  FlushConsole();
  if (BreakRequest) {
    BreakRequest = 0;
    // Text written while an I/O error is pending does nothing, "^C" too.
    if (PendingIoError == 0) AddConsoleText("^C\r\n");
    FlushConsole();
    exit_code = kExitBreak;
  }
  RestoreTerminal();
  std::exit(exit_code);
}

void RuntimeFailure(uint8_t number, uintptr_t place) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  char line[] = "Runtime error 000 at 0000:0000.\r\n";
  line[14] = static_cast<char>('0' + number / 100);
  line[15] = static_cast<char>('0' + number / 10 % 10);
  line[16] = static_cast<char>('0' + number % 10);
  // The place is the low 32 bits of the address, as segment:offset.
  for (int i = 0; i < 4; ++i) {
    line[21 + i] = kHex[(place >> (28 - 4 * i)) & 15];
    line[26 + i] = kHex[(place >> (12 - 4 * i)) & 15];
  }
  WriteFully(STDOUT_FILENO, line, sizeof line - 1);
  RestoreTerminal();
  _exit(number);
}
