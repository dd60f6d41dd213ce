#include "kit/runtime.h"

#include <fcntl.h>
#include <malloc.h>
#include <signal.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <new>

#include "kit/command_line.h"
#include "kit/console.h"
#include "kit/files.h"
#include "kit/terminal.h"

namespace {

// After a break, how often every wait of the process is interrupted.
constexpr suseconds_t kInterruptMicroseconds = 10000;

void SetInterruptTimer(suseconds_t microseconds) {
  const struct itimerval every = {{0, microseconds}, {0, microseconds}};
  setitimer(ITIMER_REAL, &every, nullptr);
}

// Once acted on, the break stays so: a second Ctrl-C while "^C" goes out
// changes nothing. A library's wait knows nothing of the break and may
// begin again after the interruption (GDAL opens and reads a mosaic's FIFO
// source again): from the break on, the timer interrupts every wait again
// and again, until the library gives up and the tool acts on the break.
void OnBreak(int) {
  if (BreakRequest != kNoBreak) return;
  BreakRequest = kBreakRequested;
  const int saved_errno = errno;
  SetInterruptTimer(kInterruptMicroseconds);
  errno = saved_errno;
}

// Its only work is the interruption itself.
void OnInterruptTimer(int) {}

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

void Install(int signal_number, void (*handler)(int), int flags = 0) {
  struct sigaction action = {};
  action.sa_handler = handler;
  action.sa_flags = flags;
  sigemptyset(&action.sa_mask);
  sigaction(signal_number, &action, nullptr);
}

// A signal that the tool was started with ignored (nohup, a background job
// of a script) stays ignored.
void InstallUnlessIgnored(int signal_number, void (*handler)(int), int flags = 0) {
  struct sigaction inherited;
  if (sigaction(signal_number, nullptr, &inherited) == 0 && inherited.sa_handler == SIG_IGN) return;
  Install(signal_number, handler, flags);
}

// Ends or stops the tool by the signal's own default action, the terminal
// back in the mode it was found in first: SIGQUIT from outside, and a stop.
void ActByDefault(int signal_number) {
  RestoreTerminal();
  signal(signal_number, SIG_DFL);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal_number);
  sigprocmask(SIG_UNBLOCK, &only, nullptr);
  raise(signal_number);
}

// kill -TSTP, or a read or write of the terminal from the background: the
// tool stops with the terminal as it was found; SIGCONT brings the key read's
// raw mode back.
void OnStop(int signal_number) {
  const int saved_errno = errno;
  ActByDefault(signal_number);
  Install(signal_number, OnStop, SA_RESTART);
  errno = saved_errno;
}

void OnContinue(int) {
  const int saved_errno = errno;
  ResumeTerminal();
  errno = saved_errno;
}

// The shell may have started the tool with one of 0, 1 and 2 closed: the
// first file the tool opens would take its number, and a key read or the
// console would go to that file. /dev/null stands in for it.
void OpenStandardDescriptors() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    const int null = open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
    if (null < 0) _exit(kExitFailure);
    if (null != fd) {
      dup2(null, fd);
      close(null);
    }
  }
}

}  // namespace

void StartTool(int argc, char** argv) {
  OpenStandardDescriptors();
  // No SA_RESTART: a wait must wake up to act on a break.
  InstallUnlessIgnored(SIGINT, OnBreak);
  Install(SIGALRM, OnInterruptTimer);
  InstallUnlessIgnored(SIGTERM, OnTermination);
  InstallUnlessIgnored(SIGHUP, OnTermination);
  InstallUnlessIgnored(SIGQUIT, ActByDefault);
  for (int stop : {SIGTSTP, SIGTTIN, SIGTTOU}) InstallUnlessIgnored(stop, OnStop, SA_RESTART);
  Install(SIGCONT, OnContinue, SA_RESTART);
  // The console may be a pipe that closes early; that loses text, not data.
  Install(SIGPIPE, SIG_IGN);
  // A write past the file-size limit then fails, and the tool says so.
  Install(SIGXFSZ, SIG_IGN);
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

void UseWorkerMemory() {
  std::set_new_handler(nullptr);
  mallopt(M_ARENA_MAX, 1);
}

void CheckBreak() {
  if (BreakRequest != kBreakRequested) return;
  DropTypeAhead();
  EndTool(kExitBreak);
}

void EndTool(uint8_t exit_code) {
  FlushConsole();
  if (BreakRequest == kBreakRequested) {
    BreakRequest = kBreakActedOn;
    // Text written while an I/O error is pending does nothing, "^C" too.
    // The writing operations lie above; the console was just emptied, so
    // the line fits its buffer whole.
    if (PendingIoError == 0) (void)FillTextBuffer(Console, "^C\r\n");
    FlushConsole();
    exit_code = kExitBreak;
  }
  SetInterruptTimer(0);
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
