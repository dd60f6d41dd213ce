/*
 * Starts built tools as child processes and gathers what they print and how they end, either over
 * three pipes (RunTool) or on a pseudo-terminal (PtyRun). In both, the argument vector is built
 * before the fork, and the child resets its signals, wires up descriptors 0 to 2, enters the
 * folder and execs. RunTool does the whole run in one call, while PtyRun keeps the child and the
 * master descriptor between calls and collects terminal output through ReadSome as its wait
 * methods run. FIFO helpers let a test pace or time a tool's reads and writes.
 */
#include "tests/tool_runner.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "tests/reset_signals.h"

namespace {

// Reads errno, so it must directly follow the failed call, before anything else can change the
// value.
[[noreturn]] void Die(const std::string& what) {
  throw std::runtime_error(what + ": " + std::strerror(errno));
}

// The pointers borrow the characters of path and args, so both must stay alive and unchanged until
// the exec. The closing null is what tells execv where the list ends.
std::vector<char*> Argv(const std::string& path, const std::vector<std::string>& args) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(path.c_str()));
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  return argv;
}

// Follows the shell's convention: an exit with 3 gives 3, a death by SIGKILL (9) gives 128 + 9 =
// 137. A status that is neither gives -1.
int ExitCodeOf(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

// As `ulimit` sets it, soft and hard; none when bytes is negative.
void Limit(int resource, long bytes) {
  if (bytes < 0) return;
  const struct rlimit limit = {static_cast<rlim_t>(bytes), static_cast<rlim_t>(bytes)};
  setrlimit(resource, &limit);
}

// The descriptor as the standard one, open across the exec; the copy that
// dup2 makes is, but one that already is that descriptor keeps its flag.
void KeepAs(int fd, int standard) {
  if (fd == standard)
    fcntl(fd, F_SETFD, 0);
  else
    dup2(fd, standard);
}

// The order matters: once setuid has given up root, the process may no longer change its groups.
// The code 126 tells a failed switch from the 127 of a failed chdir or exec.
void DropTo(const UserIds& user) {
  if (setgroups(0, nullptr) != 0 || setgid(user.gid) != 0 || setuid(user.uid) != 0) _exit(126);
}

struct winsize WindowOf(const PtySize& size) {
  struct winsize window = {};
  window.ws_col = static_cast<unsigned short>(size.columns);
  window.ws_row = static_cast<unsigned short>(size.rows);
  window.ws_xpixel = static_cast<unsigned short>(size.pixel_width);
  window.ws_ypixel = static_cast<unsigned short>(size.pixel_height);
  return window;
}

}  // namespace

std::optional<UserIds> Nobody() {
  const struct passwd* nobody = getpwnam("nobody");
  if (nobody == nullptr) return std::nullopt;
  return UserIds{nobody->pw_uid, nobody->pw_gid};
}

// Adds up the Threads value of matching status files, so a process with 4 threads counts 4. This
// relies on the Uid line coming before Threads: another user's file is left before its threads are
// added. An entry whose status cannot be opened yields no lines and adds nothing.
long ProcessesOf(uid_t user) {
  long count = 0;
  for (const auto& item : std::filesystem::directory_iterator("/proc")) {
    std::ifstream status(item.path() / "status");
    for (std::string line; std::getline(status, line);) {
      unsigned long real_uid = 0, threads = 0;
      if (std::sscanf(line.c_str(), "Uid: %lu", &real_uid) == 1 && real_uid != user) break;
      if (std::sscanf(line.c_str(), "Threads: %lu", &threads) == 1) count += static_cast<long>(threads);
    }
  }
  return count;
}

std::string ToolPath(const std::string& tool) {
  return std::string(KOLM_TOOL_DIR) + "/" + tool;
}

// The shell's exit status is dropped, and a popen that fails gives the same empty string as a
// command that prints nothing.
std::string Capture(const std::string& command) {
  std::string out;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[4096];
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
    pclose(pipe);
  }
  return out;
}

testing::AssertionResult Installed(const std::string& path) {
  if (access(path.c_str(), F_OK) == 0) return testing::AssertionSuccess();
  return testing::AssertionFailure() << path << " is missing: scripts/install-deps.sh installs it";
}

int OpenFifoWriter(const std::string& fifo) {
  for (int tries = 0; tries < 1000; ++tries) {
    // With O_NONBLOCK, opening a FIFO for writing fails at once while it has no reader, which
    // makes polling possible: 1000 tries 10 ms apart are the 10 s.
    const int writer = open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (writer >= 0) {
      // Clears O_NONBLOCK, which was needed only for the open, so that later writes wait for room
      // in the FIFO.
      if (fcntl(writer, F_SETFL, 0) != 0) Die("fcntl");
      return writer;
    }
    usleep(10000);
  }
  return -1;
}

bool WaitForPath(const std::string& path) {
  for (int tries = 0; tries < 1000; ++tries) {
    if (PathExists(path)) return true;
    usleep(10000);
  }
  return false;
}

SlowFifoReader::SlowFifoReader(const std::string& path, std::chrono::milliseconds pause) : path_(path) {
  // The thread appends to bytes_ without a lock, so nobody else may touch it before the join. n
  // starts at 1 only to enter the loop; a read of 0, when the last writer has closed, ends it.
  thread_ = std::thread([this, pause] {
    const int fd = open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    char buffer[65536];
    for (ssize_t n = 1; fd >= 0 && n > 0;) {
      std::this_thread::sleep_for(pause);
      n = read(fd, buffer, sizeof buffer);
      if (n > 0) bytes_.append(buffer, static_cast<size_t>(n));
    }
    if (fd >= 0) close(fd);
    ended_ = true;
  });
}

SlowFifoReader::~SlowFifoReader() {
  // Bytes() has already joined the thread, so there is nothing left to wake.
  if (!thread_.joinable()) return;
  // A reader still waiting in its open gets a writer that goes at once.
  while (!ended_) {
    // Without a reader this open fails instead of blocking. With one, open and close release the
    // reader's open, and its next read finds the end if no other writer is there. Repeating covers
    // a thread that had not reached its open yet.
    const int writer = open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (writer >= 0) close(writer);
    usleep(10000);
  }
  thread_.join();
}

const std::string& SlowFifoReader::Bytes() {
  if (thread_.joinable()) thread_.join();
  return bytes_;
}

// A write may take only part: if 60 of 100 bytes go out, the next call starts at offset 60 with 40
// left.
void WriteAllTo(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) Die("write");
    done += static_cast<size_t>(n);
  }
}

std::string ClientOutput(const std::string& dir, const std::string& command) {
  // The quotes let dir hold spaces, but not a single quote. The redirect binds to the last part of
  // command, so of "a | b" only b's errors are discarded.
  return Capture("cd '" + dir + "' && " + command + " 2>/dev/null");
}

RunResult RunTool(const std::string& tool, const std::vector<std::string>& args,
                  const std::string& dir, const RunOptions& options) {
  std::string path = ToolPath(tool);
  // The build may lie in a folder that other users cannot enter (a private
  // checkout): nobody runs a copy in a folder of its own that anyone can read.
  std::optional<UserIds> user;
  // Declared outside the branch so that the folder object lives until the function returns, after
  // the tool has been waited for.
  std::optional<ScratchDir> reachable;
  if (options.as_nobody) {
    user = Nobody();
    if (!user) throw std::runtime_error("there is no user nobody to run as");
    reachable.emplace();
    const std::string copy = *reachable / tool;
    std::filesystem::copy_file(path, copy);
    if (chmod(copy.c_str(), 0755) != 0 || chmod(reachable->path().c_str(), 0755) != 0) Die("chmod");
    path = copy;
  }
  // Built only now because it points into path, which may just have changed to the copy, and
  // before the fork so that the child need not allocate memory.
  const std::vector<char*> argv = Argv(path, args);
  // Close-on-exec: a tool that another thread starts meanwhile must not
  // keep this run's ends open.
  int in[2], out[2], err[2];
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) Die("pipe");
  const pid_t pid = fork();
  if (pid < 0) Die("fork");
  if (pid == 0) {
    ResetSignals();
    // Comes after the reset, which would otherwise undo it. An ignored signal stays ignored across
    // the exec.
    for (const int signal_number : options.ignored) signal(signal_number, SIG_IGN);
    KeepAs(in[0], STDIN_FILENO);
    KeepAs(out[1], STDOUT_FILENO);
    KeepAs(err[1], STDERR_FILENO);
    // Closed last, since the descriptors were only just put in place by KeepAs.
    for (int fd : options.closed) close(fd);
    // Entered before the switch of user, so with the caller's own rights to the folder.
    if (chdir(dir.c_str()) != 0) _exit(127);
    Limit(RLIMIT_FSIZE, options.file_size_limit);
    Limit(RLIMIT_AS, options.memory_limit);
    if (user) DropTo(*user);
    // Set as the user it binds, so that the exec itself is not refused for
    // the processes that user had at the switch.
    Limit(RLIMIT_NPROC, options.process_limit);
    execv(path.c_str(), argv.data());
    // Reached only when the exec fails. _exit skips the exit handlers and stdio buffers that the
    // child inherited from the test process.
    _exit(127);
  }
  // The parent must drop its copies of the child's ends: while it held out[1] or err[1] itself,
  // the reads below would never reach an end.
  close(in[0]);
  close(out[1]);
  close(err[1]);
  // Makes a write to a tool that has stopped reading fail with EPIPE instead of killing the test
  // process. The setting covers the whole process and remains after the run.
  signal(SIGPIPE, SIG_IGN);
  size_t fed = 0;
  if (options.input.empty()) {
    close(in[1]);
    in[1] = -1;
  }
  RunResult result{};
  struct pollfd fds[3] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}, {in[1], POLLOUT, 0}};
  int open_outputs = 2;
  // Both outputs are watched together, since reading one to its end first could leave the tool
  // stuck on the other's full pipe.
  while (open_outputs > 0) {
    // Once the input is closed this is -1, and poll skips negative descriptors.
    fds[2].fd = in[1];
    if (poll(fds, 3, -1) < 0) {
      if (errno == EINTR) continue;
      Die("poll");
    }
    for (int i = 0; i < 2; ++i) {
      // A hangup may come without POLLIN, and the read is still needed then, to fetch the 0 that
      // closes this output.
      if (fds[i].fd < 0 || (fds[i].revents & (POLLIN | POLLHUP)) == 0) continue;
      char buffer[65536];
      const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        (i == 0 ? result.console : result.errors).append(buffer, static_cast<size_t>(n));
      } else {
        close(fds[i].fd);
        fds[i].fd = -1;
        --open_outputs;
      }
    }
    if (in[1] >= 0 && (fds[2].revents & (POLLOUT | POLLERR | POLLHUP)) != 0) {
      const ssize_t n = write(in[1], options.input.data() + fed, options.input.size() - fed);
      if (n > 0) fed += static_cast<size_t>(n);
      // A failed write ends the feeding but not the run: a tool may exit without reading all its
      // input.
      if (n <= 0 || fed == options.input.size()) {
        close(in[1]);
        in[1] = -1;
      }
    }
  }
  // The tool can close both outputs before its input is used up. Closing here lets it see the end
  // of its input rather than wait for more while waitpid waits for it.
  if (in[1] >= 0) close(in[1]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  result.exit_code = ExitCodeOf(status);
  return result;
}

std::string MakeUsageMap(const std::string& dir) {
  const RunResult made = RunTool("kolmmake", {"kolm1.klm", "20", "6", "128"}, dir);
  if (made.exit_code != 0) {
    // ADD_FAILURE records the failure without leaving the function, which a fatal assertion could
    // not do in one that returns a value.
    ADD_FAILURE() << "kolmmake: " << made.console << made.errors;
    return "";
  }
  return ReadFileBytes(dir + "/kolm1.klm");
}

PtyRun::PtyRun(const std::string& tool, const std::vector<std::string>& args,
               const std::string& dir, int columns)
    : PtyRun(tool, args, dir, PtySize{columns}) {}

PtyRun::PtyRun(const std::string& tool, const std::vector<std::string>& args,
               const std::string& dir, const PtySize& terminal_size)
    : size_(terminal_size) {
  const std::string path = ToolPath(tool);
  const std::vector<char*> argv = Argv(path, args);
  struct winsize size = WindowOf(size_);
  // As forkpty, but with the master close-on-exec from its open on, and no
  // end of the terminal open here but the master.
  master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master_ < 0) Die("posix_openpt");
  char terminal_name[128];
  // The other end can be opened only after grantpt and unlockpt. Its name and the window size are
  // settled before the fork, so the tool finds the right size from its first look.
  if (grantpt(master_) != 0 || unlockpt(master_) != 0 ||
      ptsname_r(master_, terminal_name, sizeof terminal_name) != 0 || ioctl(master_, TIOCSWINSZ, &size) != 0)
    Die("pseudo-terminal");
  pid_ = fork();
  if (pid_ < 0) Die("fork");
  if (pid_ == 0) {
    ResetSignals();
    // The terminal becomes the controlling one of a session of its own.
    const int terminal = setsid() < 0 ? -1 : open(terminal_name, O_RDWR);
    if (terminal < 0 || ioctl(terminal, TIOCSCTTY, 0) != 0) _exit(127);
    for (int standard : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) dup2(terminal, standard);
    // The three copies are enough. If the open itself returned 0, 1 or 2, that descriptor is one
    // of them and must stay.
    if (terminal > STDERR_FILENO) close(terminal);
    if (chdir(dir.c_str()) != 0) _exit(127);
    execv(path.c_str(), argv.data());
    _exit(127);
  }
}

PtyRun::~PtyRun() {
  // Wait sets pid_ to -1 after reaping, so a number the system may have given to another process
  // is not killed here.
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  if (master_ >= 0) close(master_);
}

void PtyRun::Resize(int columns) {
  // Kept in size_ so that rows and pixels go out unchanged with the new width. A changed size
  // makes the kernel send SIGWINCH to the terminal's foreground process group.
  size_.columns = columns;
  struct winsize size = WindowOf(size_);
  ioctl(master_, TIOCSWINSZ, &size);
}

void PtyRun::Type(const std::string& keys) {
  // Unlike WriteAllTo, this throws on a short write instead of continuing it.
  if (write(master_, keys.data(), keys.size()) != static_cast<ssize_t>(keys.size())) Die("type");
}

// For use before Wait, which sets pid_ to -1; kill takes -1 as every process the caller may
// signal.
void PtyRun::Signal(int signal_number) { kill(pid_, signal_number); }

bool PtyRun::WaitUntilAsleepIn(long call, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  const std::string proc = "/proc/" + std::to_string(pid_);
  do {
    // The state follows the name in parentheses: S is asleep in a wait;
    // the call's number leads the syscall file.
    const std::string stat = ReadFileBytes(proc + "/stat");
    // The last parenthesis is sought because the name may contain one itself: in "12 (a) b) S 1"
    // the state stands two characters after the second.
    const size_t name_end = stat.rfind(')');
    if (name_end != std::string::npos && stat.compare(name_end + 2, 1, "S") == 0 &&
        std::strtol(ReadFileBytes(proc + "/syscall").c_str(), nullptr, 10) == call)
      return true;
    // Serves as the pause between looks and also drains the terminal, so the tool can get past its
    // output to the awaited call.
    ReadSome(20);
  } while (std::chrono::steady_clock::now() < deadline);
  return false;
}

bool PtyRun::WaitForKeyRead(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    struct termios mode;
    // Asking the master gives the mode the tool set on its end. The look comes before the deadline
    // check, so even a zero timeout gets one.
    if (tcgetattr(master_, &mode) == 0 && (mode.c_lflag & (ECHO | ICANON)) == 0) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    ReadSome(1);
  }
}

// False means a timeout, an error or the end alike; on Linux, reading the master fails once the
// other end is closed everywhere.
bool PtyRun::ReadSome(int timeout_ms) {
  struct pollfd fd = {master_, POLLIN, 0};
  if (poll(&fd, 1, timeout_ms) <= 0) return false;
  char buffer[4096];
  const ssize_t n = read(master_, buffer, sizeof buffer);
  if (n <= 0) return false;
  output_.append(buffer, static_cast<size_t>(n));
  return true;
}

bool PtyRun::WaitFor(const std::string& text, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  // Searches everything since the start, so text that was already shown matches at once; waiting
  // twice for the same prompt does not wait for a second one.
  while (output_.find(text) == std::string::npos) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    ReadSome(static_cast<int>(left.count()));
  }
  return true;
}

int PtyRun::Wait() {
  int status = 0;
  for (;;) {
    // Drain while the tool runs, so it never blocks on a full terminal.
    while (ReadSome(20)) {
    }
    // WNOHANG returns at once while the tool still runs, so control goes back to draining. There
    // is no timeout here.
    const pid_t done = waitpid(pid_, &status, WNOHANG);
    if (done == pid_) break;
  }
  // Picks up what the tool wrote between the last empty read and its exit.
  while (ReadSome(0)) {
  }
  pid_ = -1;
  struct termios mode;
  // The mode can still be asked for after the exit because the master stays open until the
  // destructor.
  restored_ = tcgetattr(master_, &mode) == 0 && (mode.c_lflag & ECHO) != 0 &&
              (mode.c_lflag & ICANON) != 0;
  return ExitCodeOf(status);
}
