// A tool in a real terminal emulator (tmux, detached) of 80 x 25 or another
// size, so that a
// test sees the screen as a user does: typed keys by their names, the text
// where it stands, the cursor, and the terminal's mode after the tool ends.
#ifndef KOLM_TESTS_TERMINAL_SESSION_H_
#define KOLM_TESTS_TERMINAL_SESSION_H_

#include <chrono>
#include <functional>
#include <string>
#include <vector>

// The terminal emulator that the sessions run in.
inline constexpr char kTerminalEmulator[] = "/usr/bin/tmux";

// An interactive shell with job control (bash, dash) at its prompt "$ ", in
// which a test types commands as a user does.
struct InShell {
  std::string shell;  // its full path
};

// The pane's columns and rows.
struct PaneSize {
  int columns = 80, rows = 25;
};

class TerminalSession {
 public:
  // Runs the tool in dir after the shell has printed earlier_text, and
  // records the terminal's mode after it ends.
  TerminalSession(const std::string& tool, const std::vector<std::string>& args,
                  const std::string& dir, const std::string& earlier_text = "", const PaneSize& size = {});
  TerminalSession(const InShell& shell, const std::string& dir);
  ~TerminalSession();
  TerminalSession(const TerminalSession&) = delete;
  TerminalSession& operator=(const TerminalSession&) = delete;

  // Keys by tmux's names: "y", "Enter", "Escape", "F1", "S-F6", "M-F7", "C-c".
  void Press(const std::string& key);
  // Types the text as it stands, then Enter.
  void TypeLine(const std::string& text);
  // The pane's rows as shown, trailing blanks dropped.
  std::vector<std::string> Screen() const;
  std::string Row(int row) const { return Screen().at(static_cast<size_t>(row)); }
  bool WaitForText(const std::string& text,
                   std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
  // Waits until the screen starts with these rows.
  bool WaitForRows(const std::vector<std::string>& rows,
                   std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
  // Waits until at least count rows contain text.
  bool WaitForRowsContaining(const std::string& text, size_t count,
                             std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
  // The screen as one text, for messages.
  std::string ScreenText() const;
  // Waits for the tool to end; its exit code, or -1 on timeout.
  int WaitForExit(std::chrono::milliseconds timeout = std::chrono::seconds(20));
  // To the tool, the only child of the pane's shell.
  void Signal(int signal_number);
  // The tool's process id, 0 when it has none (yet, or any more).
  long ToolPid() const { return ChildPid(tool_); }
  // Waits until the tool sleeps in a call that waits, as in an open or read
  // of a FIFO.
  bool WaitUntilToolWaits() const;
  // Waits until the pane's shell has no child left.
  bool WaitUntilToolEnds() const;
  bool CursorVisible() const;
  // `stty -a` as the terminal was after the tool ended.
  std::string ModeAfter() const;

 private:
  std::string Tmux(const std::string& arguments) const;
  void StartServer(const std::string& command, const PaneSize& size = {});
  // The pane's shell's child of that name (any when empty): its process id,
  // or 0 when there is none.
  long ChildPid(const std::string& name) const;
  bool WaitForScreen(const std::function<bool(const std::vector<std::string>&)>& ready,
                     std::chrono::milliseconds timeout) const;

  std::string dir_;
  std::string socket_;
  std::string tool_;
  int rows_ = 25;
};

#endif  // KOLM_TESTS_TERMINAL_SESSION_H_
