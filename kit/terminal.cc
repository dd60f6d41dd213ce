#include "kit/terminal.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <string>
#include <string_view>

namespace {

struct termios saved_mode;
// A key read is under way, between the switch to raw mode and back; the
// terminal is in raw mode; raw mode came back after a stop. Signal handlers
// change the last two.
volatile sig_atomic_t key_read_under_way = 0;
volatile sig_atomic_t raw_mode_on = 0;
volatile sig_atomic_t resumed = 0;

// Safe in a signal handler.
void SetRawMode() {
  struct termios raw = saved_mode;
  // ISIG stays on: Ctrl-C must still raise the break request. Enter must
  // come in as 13, and Ctrl-Q, Ctrl-S and Ctrl-V as keys of their own.
  raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO | IEXTEN));
  raw.c_iflag &= static_cast<tcflag_t>(~(ICRNL | INLCR | IGNCR | IXON | ISTRIP));
  // Ctrl-\ and Ctrl-Z are keys too, 28 and 26, as on the PC: they neither
  // quit nor stop the tool with the terminal raw.
  raw.c_cc[VQUIT] = _POSIX_VDISABLE;
  raw.c_cc[VSUSP] = _POSIX_VDISABLE;
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  // Marked before the switch: a signal that comes as tcsetattr returns must
  // find the mode to undo.
  raw_mode_on = 1;
  if (tcsetattr(STDIN_FILENO, TCSANOW, &raw) != 0) raw_mode_on = 0;
}

}  // namespace

void EnterRawMode() {
  if (key_read_under_way || tcgetattr(STDIN_FILENO, &saved_mode) != 0) return;
  key_read_under_way = 1;
  SetRawMode();
}

void LeaveRawMode() {
  key_read_under_way = 0;
  RestoreTerminal();
}

void RestoreTerminal() {
  if (raw_mode_on && tcsetattr(STDIN_FILENO, TCSANOW, &saved_mode) == 0) raw_mode_on = 0;
}

void ResumeTerminal() {
  // In the background the terminal is another job's: a read there stops the
  // tool again, and the next SIGCONT comes with the terminal.
  if (!key_read_under_way || raw_mode_on || tcgetpgrp(STDIN_FILENO) != getpgrp()) return;
  // The mode to go back to is the terminal's as the shell hands it back.
  if (tcgetattr(STDIN_FILENO, &saved_mode) != 0) return;
  SetRawMode();
  resumed = raw_mode_on;
}

bool RawModeResumed() { return resumed != 0; }

void ForgetResume() { resumed = 0; }

void DropTypeAhead() {
  if (isatty(STDIN_FILENO) == 1) tcflush(STDIN_FILENO, TCIFLUSH);
}

namespace {

// The attributes of a primary device attributes answer, "ESC [ ? 62 ; 4 c",
// include 4 for sixel graphics.
bool NamesSixel(std::string_view answer) {
  const size_t start = answer.find("\x1b[?");
  if (start == std::string_view::npos) return false;
  std::string_view attributes = answer.substr(start + 3);
  attributes = attributes.substr(0, attributes.find('c'));
  while (!attributes.empty()) {
    const size_t end = attributes.find(';');
    if (attributes.substr(0, end) == "4") return true;
    if (end == std::string_view::npos) break;
    attributes.remove_prefix(end + 1);
  }
  return false;
}

}  // namespace

bool TerminalDrawsSixel(int timeout_ms) {
  if (isatty(STDIN_FILENO) != 1 || isatty(STDOUT_FILENO) != 1) return false;
  EnterRawMode();
  std::string answer;
  if (write(STDOUT_FILENO, "\x1b[c", 3) == 3) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    // The answer ends with the first "c" after its "ESC [ ?".
    while (answer.find("\x1b[?") == std::string::npos ||
           answer.find('c', answer.find("\x1b[?")) == std::string::npos) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) break;
      struct pollfd in = {STDIN_FILENO, POLLIN, 0};
      if (poll(&in, 1, static_cast<int>(left.count())) <= 0) break;
      char bytes[64];
      const ssize_t got = read(STDIN_FILENO, bytes, sizeof bytes);
      if (got <= 0) break;
      answer.append(bytes, static_cast<size_t>(got));
    }
  }
  LeaveRawMode();
  return NamesSixel(answer);
}
