// Running the built tools as users run them: in a scratch folder, with bytes
// on standard input or a pseudo-terminal, looking at what they print, the
// files they leave and their exit code.
#ifndef KOLM_TESTS_TOOL_RUNNER_H_
#define KOLM_TESTS_TOOL_RUNNER_H_

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/scratch.h"

// The built executable of that name.
std::string ToolPath(const std::string& tool);

// What a shell command writes to its standard output.
std::string Capture(const std::string& command);

// Whether a client that scripts/install-deps.sh installs (a program or a
// package's file) is there: where it is missing, a test that needs it fails
// rather than skips.
testing::AssertionResult Installed(const std::string& path);

// The writing end of a FIFO that a tool is about to open for reading. It is
// opened only once the tool has opened its end, so that a signal can no
// longer catch the tool in its open, and then writes block as usual; -1 when
// no reader came within 10 s.
int OpenFifoWriter(const std::string& fifo);
// Waits up to 10 s for something to exist at path.
bool WaitForPath(const std::string& path);
// Writes all of bytes to fd, or throws.
void WriteAllTo(int fd, const std::string& bytes);

// The reader of a FIFO that a tool writes into, on a thread of its own, as
// slow as a client across a network: it opens the FIFO, which waits for the
// tool to open its end, then reads 64 KiB after each pause, to the end. A
// tool that writes n MiB into it works for at least 16 n pauses, however
// fast the machine; a reader that nobody wrote to ends with the test.
class SlowFifoReader {
 public:
  SlowFifoReader(const std::string& path, std::chrono::milliseconds pause);
  ~SlowFifoReader();
  SlowFifoReader(const SlowFifoReader&) = delete;
  SlowFifoReader& operator=(const SlowFifoReader&) = delete;
  // Waits for the FIFO's end and gives everything read.
  const std::string& Bytes();

 private:
  std::string path_;
  std::string bytes_;
  std::atomic<bool> ended_ = false;
  std::thread thread_;
};

// What a command line of a client program (ImageMagick, GDAL) prints on
// standard output when run in dir by the shell.
std::string ClientOutput(const std::string& dir, const std::string& command);

struct UserIds {
  uid_t uid;
  gid_t gid;
};
// The user nobody, whom a run as root becomes where file modes must hold
// (root reads and writes any file whatever its mode); none where the system
// has no such user.
std::optional<UserIds> Nobody();

// The processes and threads the user has now, as a process limit counts
// them.
long ProcessesOf(uid_t user);

// The tool starts as a shell starts it: every signal at its default action,
// none blocked.
struct RunOptions {
  std::string input;               // standard input, closed after these bytes
  long file_size_limit = -1;       // RLIMIT_FSIZE in bytes, as ulimit -f sets it
  bool as_nobody = false;          // run as Nobody(), from a copy of the tool it can reach
  std::vector<int> closed;         // of 0, 1 and 2, those the tool starts without
  long memory_limit = -1;          // RLIMIT_AS in bytes, as ulimit -v sets it
  long process_limit = -1;         // RLIMIT_NPROC, as ulimit -u sets it
  std::vector<int> ignored = {};   // signals it starts with ignored, as its caller may leave them
};

// Standard input holding these keys, and optionally a file-size limit.
inline RunOptions Keys(const std::string& keys, long file_size_limit = -1) {
  return {.input = keys, .file_size_limit = file_size_limit, .as_nobody = false, .closed = {}};
}

struct RunResult {
  int exit_code;         // the exit status, or 128 + signal when killed
  std::string console;   // everything written to standard output
  std::string errors;    // everything written to standard error
};

RunResult RunTool(const std::string& tool, const std::vector<std::string>& args,
                  const std::string& dir, const RunOptions& options = {});

// Runs kolmmake kolm1.klm 20 6 128 in dir, the map of the usage example, and
// returns its bytes; a failed run is a test failure and gives no bytes.
std::string MakeUsageMap(const std::string& dir);

// The size a pseudo-terminal says it has: columns and rows, and its pixels
// across and down (0: it does not say).
struct PtySize {
  int columns = 80, rows = 25;
  int pixel_width = 0, pixel_height = 0;
};

// A tool on a pseudo-terminal of 80 (or columns) x 25, or of any size, as a
// user at a terminal runs it.
class PtyRun {
 public:
  PtyRun(const std::string& tool, const std::vector<std::string>& args, const std::string& dir,
         int columns = 80);
  PtyRun(const std::string& tool, const std::vector<std::string>& args, const std::string& dir,
         const PtySize& size);
  // Gives the terminal another width, as a user's resize of its window.
  void Resize(int columns);
  ~PtyRun();
  PtyRun(const PtyRun&) = delete;
  PtyRun& operator=(const PtyRun&) = delete;

  void Type(const std::string& keys);
  // Waits until the tool reads keys: the terminal raw, without echo or line
  // editing. What is typed before is type-ahead, which the terminal itself
  // echoes; false on timeout.
  bool WaitForKeyRead(std::chrono::milliseconds timeout = std::chrono::seconds(10));
  void Signal(int signal_number);
  // Waits until the tool sleeps in the system call of that number, as
  // SYS_openat for the open of a FIFO whose other end nobody has opened;
  // false on timeout.
  bool WaitUntilAsleepIn(long call, std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // Reads the terminal until its output contains text; false on timeout.
  bool WaitFor(const std::string& text,
               std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // Reads to the end and returns the exit code (128 + signal when killed).
  int Wait();
  // Everything the tool has written to the terminal so far.
  const std::string& output() const { return output_; }
  // Whether the terminal is in the mode it was started in: echo and
  // canonical input on. Valid after Wait.
  bool TerminalRestored() const { return restored_; }

 private:
  bool ReadSome(int timeout_ms);

  PtySize size_;
  pid_t pid_ = -1;
  int master_ = -1;
  std::string output_;
  bool restored_ = false;
};

#endif  // KOLM_TESTS_TOOL_RUNNER_H_
