/*
 * Runs a shell or a tool in a detached tmux server, so that a test can press keys, read the screen
 * and poll until something shows. Both constructors build a command line for StartServer, and
 * later calls reach that server through Tmux and the socket path. A tool's exit code and terminal
 * modes come back through files in dir_ that the pane's shell writes after the tool ends, so
 * ModeAfter is meaningful once WaitForExit has returned a code.
 */
#include "tests/terminal_session.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "tests/tool_runner.h"

namespace {

// Inside single quotes sh takes everything literally but the quote itself, which has to close the
// string, stand escaped and open it again: it's becomes 'it'\''s'.
std::string Quoted(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) {
    if (c == '\'')
      quoted += "'\\''";
    else
      quoted += c;
  }
  return quoted + "'";
}

}  // namespace

void TerminalSession::StartServer(const std::string& command, const PaneSize& size) {
  // A server of its own for each session: an earlier one in the same folder
  // may still be on its way out.
  static int sessions = 0;
  socket_ = dir_ + "/tmux-" + std::to_string(++sessions) + ".socket";
  // The pane's command is sh's, whatever the user's login shell ($SHELL).
  WriteFileBytes(dir_ + "/tmux.conf", "set -g status off\nset -g default-shell /bin/sh\n");
  // What an earlier session in the same folder left must not pass for ours.
  unlink((dir_ + "/tty.code").c_str());
  unlink((dir_ + "/tty.modes").c_str());
  rows_ = size.rows;
  // The command already holds quoted words and is quoted once more as a whole, to reach tmux as
  // one argument; the pane's sh then undoes the inner quotes.
  Tmux("-f " + Quoted(dir_ + "/tmux.conf") + " new-session -d -x " + std::to_string(size.columns) + " -y " +
       std::to_string(size.rows) + " -c " + Quoted(dir_) + " " + Quoted(command));
}

TerminalSession::TerminalSession(const InShell& shell, const std::string& dir) : dir_(dir) {
  // exec puts the tested shell in place of the pane's sh, so pane_pid is that shell and ChildPid
  // finds what it starts. This command writes no tty.code.
  StartServer("exec env -u ENV HISTFILE=/dev/null PS1='$ ' " + Quoted(shell.shell) +
              (shell.shell.ends_with("bash") ? " --norc --noprofile -i" : " -i"));
}

// The trap sets a handler that does nothing instead of ignoring the signal: a handler goes back to
// the default in the tool, while an ignored signal would stay ignored there. The modes are saved
// before the code, and the code is renamed into place, so WaitForExit cannot read a half-written
// file.
TerminalSession::TerminalSession(const std::string& tool, const std::vector<std::string>& args,
                                 const std::string& dir, const std::string& earlier_text,
                                 const PaneSize& size)
    : dir_(dir), tool_(tool) {
  // Ctrl-C reaches the whole foreground group: the shell must outlive it.
  std::string command = "trap : INT; printf '%s' ";
  command += Quoted(earlier_text);
  command += "; ";
  command += Quoted(ToolPath(tool));
  for (const std::string& arg : args) {
    command += ' ';
    command += Quoted(arg);
  }
  // The pane stays open after the tool, so that its last screen can be read.
  command += "; code=$?; stty -a > tty.modes; echo $code > tty.code.new; mv tty.code.new tty.code;"
             " exec sleep 1000";
  StartServer(command, size);
}

TerminalSession::~TerminalSession() { Tmux("kill-server"); }

std::string TerminalSession::Tmux(const std::string& arguments) const {
  return Capture(std::string(kTerminalEmulator) + " -S " + Quoted(socket_) + " " + arguments + " 2>/dev/null");
}

void TerminalSession::Press(const std::string& key) { Tmux("send-keys -t 0 " + Quoted(key)); }

// With -l tmux types the text as it is, even where it spells a key name such as Enter; the real
// Enter therefore needs a Press of its own.
void TerminalSession::TypeLine(const std::string& text) {
  Tmux("send-keys -t 0 -l " + Quoted(text));
  Press("Enter");
}

std::vector<std::string> TerminalSession::Screen() const {
  std::istringstream captured(Tmux("capture-pane -p -t 0"));
  std::vector<std::string> rows;
  for (std::string line; std::getline(captured, line);) {
    while (!line.empty() && line.back() == ' ') line.pop_back();
    rows.push_back(line);
  }
  // Callers may index every row of the pane, even when the capture came back short or empty.
  rows.resize(static_cast<size_t>(rows_));
  return rows;
}

bool TerminalSession::WaitForScreen(const std::function<bool(const std::vector<std::string>&)>& ready,
                                    std::chrono::milliseconds timeout) const {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    // The screen is looked at before the clock, so even a zero timeout gets one look.
    if (ready(Screen())) return true;
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

bool TerminalSession::WaitForText(const std::string& text,
                                  std::chrono::milliseconds timeout) const {
  return WaitForRowsContaining(text, 1, timeout);
}

bool TerminalSession::WaitForRowsContaining(const std::string& text, size_t count,
                                            std::chrono::milliseconds timeout) const {
  return WaitForScreen(
      [&](const std::vector<std::string>& screen) {
        size_t found = 0;
        // Counts rows, not occurrences: a row that holds the text twice adds one.
        for (const std::string& row : screen) found += row.find(text) != std::string::npos;
        return found >= count;
      },
      timeout);
}

bool TerminalSession::WaitForRows(const std::vector<std::string>& rows,
                                  std::chrono::milliseconds timeout) const {
  return WaitForScreen(
      [&](const std::vector<std::string>& screen) {
        // Compares only the top rows.size() rows, so rows must not outnumber the pane's. Screen
        // trims trailing spaces, so an expected row that ends in one never matches.
        return std::equal(rows.begin(), rows.end(), screen.begin());
      },
      timeout);
}

std::string TerminalSession::ScreenText() const {
  std::string text;
  for (const std::string& row : Screen()) text += row + "|\n";
  return text;
}

// Gives the code as the shell reports it, so a tool killed by signal 9 yields 137; -1 means that
// the timeout passed first.
int TerminalSession::WaitForExit(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (PathExists(dir_ + "/tty.code")) return std::stoi(ReadFileBytes(dir_ + "/tty.code"));
    if (std::chrono::steady_clock::now() > deadline) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

void TerminalSession::Signal(int signal_number) {
  // The pane runs the shell; the tool is its only child.
  const std::string shell = Tmux("display -p -t 0 '#{pane_pid}'");
  Capture("pkill -" + std::to_string(signal_number) + " -P " + shell);
}

long TerminalSession::ChildPid(const std::string& name) const {
  const std::string shell = Tmux("display -p -t 0 '#{pane_pid}'");
  // Going through a number drops the newline after the pid, which would otherwise cut the command
  // before -x. stol throws if tmux gave no pid.
  std::string command = "pgrep -P " + std::to_string(std::stol(shell));
  // Linux keeps only 15 characters of a process name, so an exact match on a longer one would
  // fail.
  if (!name.empty()) command += " -x " + Quoted(name.substr(0, 15));
  const std::string child = Capture(command);
  return child.empty() ? 0 : std::stol(child);
}

bool TerminalSession::WaitUntilToolEnds() const {
  // At 20 ms a try, this gives up after at least ten seconds.
  for (int tries = 0; tries < 500; ++tries) {
    if (ChildPid("") == 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

bool TerminalSession::WaitUntilToolWaits() const {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < deadline) {
    const long pid = ChildPid(tool_);
    // The state follows the name in parentheses: S is asleep in a wait.
    const std::string stat = pid > 0 ? ReadFileBytes("/proc/" + std::to_string(pid) + "/stat") : "";
    // The name may itself hold a parenthesis, so the last one is sought: in "7 (a) b) S 1" the
    // state stands two places after it. An empty stat, from a process not found or already gone,
    // leads to another try.
    const size_t name_end = stat.rfind(')');
    if (name_end != std::string::npos && stat.compare(name_end + 2, 1, "S") == 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

bool TerminalSession::CursorVisible() const {
  return Tmux("display -p -t 0 '#{cursor_flag}'").substr(0, 1) == "1";
}

std::string TerminalSession::ModeAfter() const { return ReadFileBytes(dir_ + "/tty.modes"); }
