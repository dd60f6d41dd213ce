#include "kit/terminal.h"

#include <termios.h>
#include <unistd.h>

#include <csignal>

namespace {

struct termios saved_mode;
volatile sig_atomic_t raw_mode_on = 0;

}  // namespace

void EnterRawMode() {
  if (raw_mode_on || tcgetattr(STDIN_FILENO, &saved_mode) != 0) return;
  struct termios raw = saved_mode;
  // ISIG stays on: Ctrl-C must still raise the break request. Enter must
  // come in as 13, and Ctrl-Q, Ctrl-S and Ctrl-V as keys of their own.
  raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO | IEXTEN));
  raw.c_iflag &= static_cast<tcflag_t>(~(ICRNL | INLCR | IGNCR | IXON | ISTRIP));
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  raw_mode_on = 1;
  tcsetattr(STDIN_FILENO, TCSANOW, &raw);
}

void LeaveRawMode() {
  if (!raw_mode_on) return;
  tcsetattr(STDIN_FILENO, TCSANOW, &saved_mode);
  raw_mode_on = 0;
}

void RestoreTerminal() {
  if (raw_mode_on) tcsetattr(STDIN_FILENO, TCSANOW, &saved_mode);
}

void DropTypeAhead() {
  if (isatty(STDIN_FILENO) == 1) tcflush(STDIN_FILENO, TCIFLUSH);
}
