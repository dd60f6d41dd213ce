// Every tool under bad inputs, bad outputs and odd arguments, one run per
// row: the tool's message and exit code, no crash and nothing on standard
// error (where the sanitizer builds report), and no file changed that the run
// had no right to change. Each row is compared with a clean run of the same
// tool on the same input.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "tests/fixtures.h"
#include "tests/tool_runner.h"

namespace {

const std::string kOldContent = "an earlier output";

#ifdef KOLM_SANITIZED
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

enum class In {
  kGood,
  kMissing,
  kDirectory,
  kUnreadable,
  kEmpty,
  kShort,
  kOneByte,
  kLong,
  kFifo,
  kEmptyFifo,
  kStartsWithY  // a good input whose first byte is a y
};
enum class Out { kAbsent, kExisting, kLonger, kDirectory, kReadOnly, kUnreadable };
// The output file afterwards.
enum class After { kKept, kEmpty, kClean, kCleanPrefix };

struct Fault {
  std::string name;
  const Tool* tool;
  In input = In::kGood;
  Out output = Out::kAbsent;
  std::vector<std::string> args;
  std::string input_file;   // where the input lies in the folder
  std::string output_file;  // where the output lies in the folder, if it does
  std::string keys;
  long file_size_limit = -1;
  long memory_limit = -1;   // bytes, as ulimit -v sets it
  long process_limit = -1;  // processes beyond those nobody has, as ulimit -u sets it
  std::vector<int> closed;  // standard descriptors the run starts without
  int exit_code = 1;
  // The console: head, then what the clean run printed when with_work is
  // set, then the message line, if any.
  std::string head;
  bool with_work = false;
  std::string message;
  After after = After::kKept;
};

void PrintTo(const Fault& f, std::ostream* out) { *out << f.name; }

Fault Row(const Tool& tool, const std::string& name) {
  Fault f;
  f.name = std::string(tool.name) + "_" + name;
  f.tool = &tool;
  f.args = tool.args;
  f.input_file = tool.input != nullptr ? tool.input : "";
  f.output_file = tool.output;
  return f;
}

// The clean run's result and console, after the prompt for an existing output.
Fault Clean(Fault f, const std::string& head = "") {
  f.exit_code = 0;
  f.head = head;
  f.with_work = true;
  f.after = After::kClean;
  return f;
}

// Refused before any file is looked at: no prompt for the existing output.
Fault Refused(Fault f, const std::string& message) {
  f.output = Out::kExisting;
  f.keys = "y";
  f.message = message;
  return f;
}

// An existing output and the keys typed at its prompt: each key is echoed
// on its prompt line, and keys that end without a y or an n end in a no.
Fault Answered(Fault f, const std::string& keys) {
  f.output = Out::kExisting;
  f.keys = keys;
  for (const char key : keys) f.head += Prompt(f.tool->output) + key + "\r\n";
  const char last = keys.empty() ? '\0' : keys.back();
  if (last == 'y' || last == 'Y') return Clean(f, f.head);
  if (last != 'n' && last != 'N') f.head += Prompt(f.tool->output) + "\r\n";
  return f;
}

// A name of the output's kind: the tools that know their format by the
// name's ending keep it.
std::string OutputNamed(const Tool& tool, const std::string& stem) {
  return stem + (tool.format_ending != nullptr ? tool.format_ending : ".out");
}

// A path to name of exactly length bytes, lengthened by "./" steps.
std::string LongPath(const std::string& name, size_t length) {
  std::string path;
  if ((length - name.size()) % 2 != 0) path = ".//";
  while (path.size() + name.size() < length) path += "./";
  return path + name;
}

std::vector<Fault> Faults() {
  std::vector<Fault> rows;
  for (const Tool& tool : Tools()) {
    const size_t out_arg = OutputArg(tool);
    if (tool.input != nullptr) {
      const std::string open_error = "Error opening input file!";
      for (const auto& [name, kind] :
           {std::pair{"InputMissing", In::kMissing}, std::pair{"InputIsADirectory", In::kDirectory},
            std::pair{"InputUnreadable", In::kUnreadable}}) {
        Fault f = Refused(Row(tool, name), open_error);
        f.input = kind;
        rows.push_back(f);
      }
      for (const auto& [name, kind] :
           {std::pair{"InputEmpty", In::kEmpty}, std::pair{"InputOneByteShort", In::kShort},
            std::pair{"InputOfOneByte", In::kOneByte}, std::pair{"InputIsAnEmptyFifo", In::kEmptyFifo}}) {
        Fault f = Row(tool, name);
        f.input = kind;
        f.message = tool.read_error;
        // The output is created before the read, except by a tool that
        // writes only a whole one.
        f.after = tool.cut_write == CutWrite::kTheOldFile ? After::kKept : After::kEmpty;
        rows.push_back(f);
      }
      Fault longer = Clean(Row(tool, "InputOneByteLong"));
      longer.input = In::kLong;
      rows.push_back(longer);
      Fault fifo = Clean(Row(tool, "InputIsAFifo"));
      fifo.input = In::kFifo;
      rows.push_back(fifo);
      Fault high = Clean(Row(tool, "HighBytesInTheInputName"));
      high.input_file = "\x80\xe9\xff.in";
      high.args[0] = high.input_file;
      rows.push_back(high);
      Fault long_path = Clean(Row(tool, "InputPathOf4095Bytes"));
      long_path.args[0] = LongPath(tool.input, 4095);
      rows.push_back(long_path);
      Fault missing_folder = Refused(Row(tool, "InputInAMissingFolder"), open_error);
      missing_folder.args[0] = std::string("missing/") + tool.input;
      rows.push_back(missing_folder);
      Fault too_long = Refused(Row(tool, "InputPathOf4KiB"), open_error);
      too_long.args[0] = LongPath(tool.input, 4096);
      rows.push_back(too_long);
    }

    const std::string open_error = "Error opening output file!";
    Fault directory = Row(tool, "OutputIsADirectory");
    directory.output = Out::kDirectory;
    directory.message = open_error;
    rows.push_back(directory);
    for (const auto& [name, kind] : {std::pair{"OutputReadOnly", Out::kReadOnly},
                                     std::pair{"OutputUnreadable", Out::kUnreadable}}) {
      Fault f = Row(tool, name);
      f.output = kind;
      f.keys = "y";
      f.head = Prompt(tool.output) + "y\r\n";
      f.message = open_error;
      rows.push_back(f);
    }
    Fault missing_folder = Row(tool, "OutputInAMissingFolder");
    missing_folder.args[out_arg] = std::string("missing/") + tool.output;
    missing_folder.message = open_error;
    rows.push_back(missing_folder);

    Fault full = Row(tool, "OutputOnAFullDevice");
    full.args[out_arg] = "/dev/full";
    full.keys = "y";
    full.head = Prompt("/dev/full") + "y\r\n";
    full.message = tool.write_error;
    full.with_work = tool.counts_while_writing;
    // A tool that replaces only regular files refuses a folder that cannot
    // take its temporary folder before it asks.
    if (tool.regular_files_only) {
      full.message = open_error;
      if (access("/dev", W_OK | X_OK) != 0) full.head = "";
    }
    // /dev/full has no format's ending; such a tool's own test writes to it
    // through links.
    if (tool.format_ending == nullptr) rows.push_back(full);

    // As after ulimit -f: the write past the limit fails, with nothing
    // written when the limit is 0; an existing output is emptied first where
    // the tool writes in place.
    for (const auto& [name, limit, existing] : {std::tuple{"OutputOverTheFileSizeLimit", 100L, false},
                                                std::tuple{"OutputUnderAFileSizeLimitOfZero", 0L, false},
                                                std::tuple{"ExistingOutputOverTheFileSizeLimit", 100L, true}}) {
      Fault limited = Row(tool, name);
      limited.file_size_limit = limit;
      limited.message = limit > 0 && tool.short_write_error != nullptr ? tool.short_write_error : tool.write_error;
      limited.with_work = tool.counts_while_writing;
      limited.after = tool.cut_write == CutWrite::kTheOldFile ? After::kKept : After::kCleanPrefix;
      if (existing) {
        limited.output = Out::kExisting;
        limited.keys = "y";
        limited.head = Prompt(tool.output) + "y\r\n";
      }
      rows.push_back(limited);
    }

    // As after <&-: the tool's first file must not become its keyboard,
    // whose y would answer the prompt. The end of the keys is a no.
    Fault no_keyboard = Row(tool, "StandardInputClosed");
    if (tool.input != nullptr) no_keyboard.input = In::kStartsWithY;
    no_keyboard.output = Out::kExisting;
    no_keyboard.closed = {STDIN_FILENO};
    no_keyboard.head = Prompt(tool.output) + "\r\n";
    rows.push_back(no_keyboard);
    // As after >&- and 2>&-: the tool's first file must not take the
    // console's text, nor what anything writes to standard error.
    Fault no_console = Clean(Row(tool, "StandardOutputClosed"));
    no_console.closed = {STDOUT_FILENO};
    no_console.with_work = false;
    rows.push_back(no_console);
    Fault no_errors = Clean(Row(tool, "StandardErrorClosed"));
    no_errors.closed = {STDERR_FILENO};
    rows.push_back(no_errors);

    // The prompt asks again after any other key; the end of the keys is a no.
    for (const auto& [name, keys] : {std::pair{"ExistingOutputAnsweredYes", "y"},
                                     std::pair{"ExistingOutputAnsweredCapitalYes", "Y"},
                                     std::pair{"ExistingOutputAnsweredNo", "n"},
                                     std::pair{"ExistingOutputAnsweredCapitalNo", "N"},
                                     std::pair{"ExistingOutputWithoutAnAnswer", ""},
                                     std::pair{"ExistingOutputAskedAgainThenYes", "xy"},
                                     std::pair{"ExistingOutputAskedAgainThenCapitalYes", "xY"},
                                     std::pair{"ExistingOutputAskedAgainThenNo", "xn"},
                                     std::pair{"ExistingOutputAskedAgainWithoutAnAnswer", "x"}}) {
      rows.push_back(Answered(Row(tool, name), keys));
    }
    // A longer old file is replaced whole, not overwritten at its start.
    Fault longer = Answered(Row(tool, "LongerExistingOutputAnsweredYes"), "y");
    longer.output = Out::kLonger;
    rows.push_back(longer);

    Fault high = Clean(Row(tool, "HighBytesInTheOutputName"));
    high.output_file = OutputNamed(tool, "\xa0\xfe\x81");
    high.args[out_arg] = high.output_file;
    rows.push_back(high);
    Fault long_path = Clean(Row(tool, "OutputPathOf4095Bytes"));
    long_path.args[out_arg] = LongPath(tool.output, 4095);
    rows.push_back(long_path);
    Fault too_long = Row(tool, "OutputPathOf4KiB");
    too_long.args[out_arg] = LongPath(tool.output, 4096);
    too_long.message = open_error;
    rows.push_back(too_long);

    Fault long_name = Row(tool, "OutputNameOver255Bytes");
    long_name.args[out_arg] = OutputNamed(tool, std::string(252, 'o'));
    long_name.message = open_error;
    rows.push_back(long_name);
    if (tool.input != nullptr) {
      Fault under_file = Row(tool, "OutputUnderAFile");
      under_file.args[out_arg] = std::string(tool.input) + "/" + tool.output;
      under_file.message = open_error;
      rows.push_back(under_file);
    }

    if (!tool.output_last) {
      Fault many = Clean(Row(tool, "HundredsOfArguments"));
      for (int i = 0; i < 500; ++i) many.args.push_back("extra" + std::to_string(i));
      rows.push_back(many);
    }
    // Threads that cannot be had, for want of address space for their
    // stacks or of processes, mean fewer threads and the same output.
    if (tool.threads_option != nullptr && !kSanitized) {
      Fault memory = Clean(Row(tool, "ThreadsUnderAMemoryLimit"));
      memory.args.insert(memory.args.begin(), {tool.threads_option, "1024"});
      memory.memory_limit = 200L << 20;
      rows.push_back(memory);
      Fault processes = Clean(Row(tool, "ThreadsUnderAProcessLimit"));
      processes.args.insert(processes.args.begin(), {tool.threads_option, "30"});
      processes.process_limit = 1;
      rows.push_back(processes);
    }
    if (!tool.needs_more_memory.empty() && !kSanitized) {
      Fault little = Row(tool, "UnderAMemoryLimitTooSmall");
      little.args = tool.needs_more_memory;
      little.memory_limit = 60L << 20;
      little.message = "Not enough memory!";
      rows.push_back(little);
    }

    for (const Spelling& s : tool.spellings) {
      Fault f = Row(tool, s.name);
      f.args.resize(out_arg + 1);
      f.args.insert(f.args.end(), s.numbers.begin(), s.numbers.end());
      rows.push_back(s.message != nullptr ? Refused(f, s.message) : Clean(f));
    }
  }
  return rows;
}

// What a folder holds, entry by entry: kind, owner, mode, size, time of the
// last change and, for regular files, the bytes. A FIFO is never opened.
struct Entry {
  mode_t mode;
  uid_t owner;
  off_t size;
  long mtime_seconds;
  long mtime_nanoseconds;
  std::string bytes;
  bool operator==(const Entry&) const = default;
};
using Snapshot = std::map<std::string, Entry>;

Snapshot Take(const std::string& dir) {
  Snapshot snapshot;
  for (const auto& item : std::filesystem::recursive_directory_iterator(dir)) {
    const std::string path = item.path().string();
    struct stat info;
    if (lstat(path.c_str(), &info) != 0) continue;
    Entry entry{info.st_mode,        info.st_uid,          S_ISDIR(info.st_mode) ? 0 : info.st_size,
                info.st_mtim.tv_sec, info.st_mtim.tv_nsec, ""};
    // A folder's own time changes with any file made and removed in it, a
    // FIFO's with the test's own writes.
    if (S_ISDIR(info.st_mode) || S_ISFIFO(info.st_mode))
      entry.mtime_seconds = entry.mtime_nanoseconds = 0;
    if (S_ISREG(info.st_mode)) entry.bytes = ReadFileBytes(path);
    snapshot[path.substr(dir.size() + 1)] = entry;
  }
  return snapshot;
}

// Writes bytes into the FIFO once a reader has opened it, until stopped.
class FifoWriter {
 public:
  FifoWriter(const std::string& path, const std::string& bytes)
      : thread_([this, path, bytes] { Feed(path, bytes); }) {}
  ~FifoWriter() {
    stop_ = true;
    thread_.join();
  }

 private:
  void Feed(const std::string& path, const std::string& bytes) {
    int fd = -1;
    while (!stop_ && (fd = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC)) < 0)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (fd < 0) return;
    fcntl(fd, F_SETFL, 0);
    size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    close(fd);
  }
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

class FaultTest : public testing::TestWithParam<Fault> {
 protected:
  static void SetUpTestSuite() { signal(SIGPIPE, SIG_IGN); }

  // The tool's clean run in a folder of its own.
  void RunClean(const Tool& tool) {
    ScratchDir clean_dir;
    if (tool.input != nullptr) WriteFileBytes(clean_dir / tool.input, tool.content);
    const RunResult run = RunTool(tool.name, tool.args, clean_dir.path());
    ASSERT_EQ(run.exit_code, 0) << run.console << run.errors;
    clean_console = run.console;
    clean_output = ReadFileBytes(clean_dir / tool.output);
    ASSERT_FALSE(clean_output.empty());
  }

  void Arrange(const Fault& f) {
    const Tool& tool = *f.tool;
    const std::string in = dir / f.input_file;
    switch (f.input) {
      case In::kGood:
        if (tool.input != nullptr) WriteFileBytes(in, tool.content);
        break;
      case In::kMissing:
        break;
      case In::kDirectory:
        ASSERT_EQ(mkdir(in.c_str(), 0755), 0);
        break;
      case In::kUnreadable:
        WriteFileBytes(in, tool.content);
        ASSERT_EQ(chmod(in.c_str(), 0), 0);
        break;
      case In::kEmpty:
        WriteFileBytes(in, "");
        break;
      case In::kShort:
        WriteFileBytes(in, tool.content.substr(0, tool.content.size() - 1));
        break;
      case In::kOneByte:
        WriteFileBytes(in, tool.content.substr(0, 1));
        break;
      // The scene's one byte more is the old end-of-file mark.
      case In::kLong:
        WriteFileBytes(in, tool.content + (tool.content.size() == 64000 ? "\xff" : "\x1a"));
        break;
      case In::kFifo:
      case In::kEmptyFifo:
        ASSERT_EQ(mkfifo(in.c_str(), 0644), 0);
        break;
      case In::kStartsWithY:
        WriteFileBytes(in, "y" + tool.content.substr(1));
        break;
    }
    const std::string out = dir / f.output_file;
    switch (f.output) {
      case Out::kAbsent:
        break;
      case Out::kExisting:
        WriteFileBytes(out, kOldContent);
        break;
      case Out::kLonger:
        WriteFileBytes(out, kOldContent + std::string(100000, '.'));
        break;
      case Out::kDirectory:
        ASSERT_EQ(mkdir(out.c_str(), 0755), 0);
        break;
      case Out::kReadOnly:
        WriteFileBytes(out, kOldContent);
        ASSERT_EQ(chmod(out.c_str(), 0444), 0);
        break;
      case Out::kUnreadable:
        WriteFileBytes(out, kOldContent);
        ASSERT_EQ(chmod(out.c_str(), 0), 0);
        break;
    }
  }

  ScratchDir dir;
  std::string clean_console;
  std::string clean_output;
};

TEST_P(FaultTest, EndsAsItShould) {
  const Fault& f = GetParam();
  const Tool& tool = *f.tool;
  ASSERT_NO_FATAL_FAILURE(RunClean(tool));
  ASSERT_NO_FATAL_FAILURE(Arrange(f));

  RunOptions options = Keys(f.keys, f.file_size_limit);
  options.closed = f.closed;
  options.memory_limit = f.memory_limit;
  // Root reads and writes files whatever their mode: the row runs as nobody,
  // in a folder of nobody's.
  // Root is not held to a process limit either.
  const bool needs_nobody = f.input == In::kUnreadable || f.output == Out::kUnreadable || f.process_limit >= 0;
  if (needs_nobody && geteuid() == 0) {
    const std::optional<UserIds> nobody = Nobody();
    if (!nobody) GTEST_SKIP() << "root reads any file, and there is no user nobody to run as";
    for (const auto& item : std::filesystem::recursive_directory_iterator(dir.path()))
      if (lchown(item.path().c_str(), nobody->uid, nobody->gid) != 0)
        GTEST_SKIP() << "cannot hand the scratch files to nobody (uid " << nobody->uid
                     << "): " << std::strerror(errno);
    options.as_nobody = true;
  }
  if (f.process_limit >= 0) options.process_limit = ProcessesOf(geteuid() == 0 ? Nobody()->uid : geteuid()) + f.process_limit;

  const Snapshot before = Take(dir.path());
  RunResult run;
  {
    std::string fed;
    if (f.input == In::kFifo) fed = tool.content;
    std::unique_ptr<FifoWriter> writer;
    if (f.input == In::kFifo || f.input == In::kEmptyFifo)
      writer = std::make_unique<FifoWriter>(dir / f.input_file, fed);
    run = RunTool(tool.name, f.args, dir.path(), options);
  }
  const Snapshot after = Take(dir.path());

  ASSERT_NE(run.exit_code, 126) << "the run could not drop to nobody";
  EXPECT_LT(run.exit_code, 128) << "killed by signal " << run.exit_code - 128;
  EXPECT_EQ(run.exit_code, f.exit_code);
  EXPECT_EQ(run.errors, "");
  // Every failure ends with its line, an empty one after a no.
  EXPECT_EQ(run.console, f.head + (f.with_work ? clean_console : "") +
                             (f.exit_code != 0 ? Line(f.message) : ""));

  // Nothing but the output changes, and that only as the row allows.
  Snapshot rest_before = before, rest_after = after;
  rest_before.erase(f.output_file);
  rest_after.erase(f.output_file);
  for (const auto& [name, entry] : rest_after)
    EXPECT_TRUE(rest_before.count(name) == 1) << "new file " << name;
  for (const auto& [name, entry] : rest_before)
    EXPECT_TRUE(rest_after.count(name) == 1 && rest_after.at(name) == entry) << "changed " << name;

  const auto was = before.find(f.output_file);
  const auto is = after.find(f.output_file);
  switch (f.after) {
    case After::kKept:
      EXPECT_EQ(was != before.end(), is != after.end()) << "output appeared or went";
      if (was != before.end() && is != after.end()) {
        EXPECT_TRUE(was->second == is->second) << "output changed";
      }
      break;
    case After::kEmpty:
      ASSERT_TRUE(is != after.end());
      EXPECT_TRUE(S_ISREG(is->second.mode));
      EXPECT_EQ(is->second.bytes, "");
      break;
    case After::kClean:
      ASSERT_TRUE(is != after.end());
      EXPECT_TRUE(is->second.bytes == clean_output) << "not what the clean run wrote";
      break;
    case After::kCleanPrefix:
      ASSERT_TRUE(is != after.end());
      EXPECT_TRUE(is->second.bytes ==
                  clean_output.substr(0, static_cast<size_t>(f.file_size_limit)))
          << is->second.bytes.size() << " bytes";
      break;
  }
}

INSTANTIATE_TEST_SUITE_P(Table, FaultTest, testing::ValuesIn(Faults()),
                         [](const testing::TestParamInfo<Fault>& info) { return info.param.name; });

// Until the key comes, the output is as it was: the tool waits at the prompt
// on a terminal while the test looks at the folder.
class PromptTest : public testing::TestWithParam<const Tool*> {
 protected:
  void SetUp() override {
    if (tool.input != nullptr) WriteFileBytes(dir / tool.input, tool.content);
    WriteFileBytes(dir / tool.output, kOldContent);
  }
  const Tool& tool = *GetParam();
  ScratchDir dir;
};

TEST_P(PromptTest, ExistingOutputIsUntouchedUntilTheAnswer) {
  const Snapshot before = Take(dir.path());
  PtyRun run(tool.name, tool.args, dir.path());
  ASSERT_TRUE(run.WaitFor(Prompt(tool.output))) << run.output();
  EXPECT_TRUE(Take(dir.path()) == before);
  ASSERT_TRUE(run.WaitForKeyRead());
  run.Type("y");
  EXPECT_EQ(run.Wait(), 0) << run.output();
  EXPECT_NE(ReadFileBytes(dir / tool.output), kOldContent);
}

std::string ToolName(const testing::TestParamInfo<const Tool*>& info) { return info.param->name; }

INSTANTIATE_TEST_SUITE_P(Tools, PromptTest, testing::ValuesIn(ToolsWhere([](const Tool&) { return true; })),
                         ToolName);

// Ctrl-C at the prompt is a break; SIGTERM and SIGHUP end the tool at once.
TEST_P(PromptTest, CtrlCIsABreak) {
  PtyRun run(tool.name, tool.args, dir.path());
  ASSERT_TRUE(run.WaitFor("[y/n] ")) << run.output();
  ASSERT_TRUE(run.WaitForKeyRead());
  run.Type("\x03");
  EXPECT_EQ(run.Wait(), 255);
  EXPECT_NE(run.output().find("[y/n] ^C\r\r\n"), std::string::npos) << run.output();
  EXPECT_TRUE(run.TerminalRestored());
  EXPECT_EQ(ReadFileBytes(dir / tool.output), kOldContent);
}

TEST_P(PromptTest, TerminationEndsAtOnce) {
  for (int signal_number : {SIGTERM, SIGHUP}) {
    PtyRun run(tool.name, tool.args, dir.path());
    ASSERT_TRUE(run.WaitFor("[y/n] ")) << run.output();
    run.Signal(signal_number);
    EXPECT_EQ(run.Wait(), 255) << signal_number;
    EXPECT_EQ(run.output().find("^C"), std::string::npos) << signal_number;
    EXPECT_TRUE(run.TerminalRestored()) << signal_number;
    EXPECT_EQ(ReadFileBytes(dir / tool.output), kOldContent) << signal_number;
  }
}

// Ctrl-C while the tool waits for its input, a FIFO that may never send:
// the break ends the wait at once on a cleared screen, and the output made
// before the read stays empty.
class DuringTheRead : public testing::TestWithParam<const Tool*> {};

TEST_P(DuringTheRead, BreakEndsTheWait) {
  const Tool& tool = *GetParam();
  ScratchDir dir;
  ASSERT_EQ(mkfifo((dir / tool.input).c_str(), 0600), 0);
  PtyRun run(tool.name, tool.args, dir.path());
  const int writer = OpenFifoWriter(dir / tool.input);
  ASSERT_GE(writer, 0) << run.output();
  // The output is created just before the tool blocks in the read.
  ASSERT_TRUE(WaitForPath(dir / tool.output));
  run.Signal(SIGINT);
  EXPECT_TRUE(run.WaitFor("^C")) << run.output();
  close(writer);
  EXPECT_EQ(run.Wait(), 255);
  EXPECT_EQ(run.output(), "\x1b[H\x1b[2J^C\r\r\n");
  EXPECT_TRUE(run.TerminalRestored());
  EXPECT_EQ(ReadFileBytes(dir / tool.output), "");
}

INSTANTIATE_TEST_SUITE_P(Tools, DuringTheRead, testing::ValuesIn(ToolsWhere([](const Tool& tool) {
                           return tool.input != nullptr && tool.cut_write != CutWrite::kTheOldFile;
                         })),
                         ToolName);

// A GeoTIFF read or written under a memory limit: each run ends 0 with the
// whole output, or 1 with "Not enough memory!" and nothing new, whatever ran
// out (the address space for GDAL's libraries, a codec's buffers, a block).
struct GeoTiffRun {
  const char* name;
  const char* tool;
  std::vector<std::string> args;
  const char* output;
};

void PrintTo(const GeoTiffRun& r, std::ostream* out) { *out << r.name; }

class GeoTiffUnderAMemoryLimit : public testing::TestWithParam<GeoTiffRun> {};

TEST_P(GeoTiffUnderAMemoryLimit, EndsWithNotEnoughMemoryOrTheWholeOutput) {
  if (kSanitized) GTEST_SKIP() << "the sanitizers' runtime cannot run under a memory limit";
  const GeoTiffRun& r = GetParam();
  ScratchDir dir, clean;
  for (const std::string& folder : {dir.path(), clean.path()}) {
    const RunResult made = RunTool("kolmworld", {"--size", "1025x1025", "--depth", "32f", "in.tif"}, folder);
    ASSERT_EQ(made.exit_code, 0) << made.console;
  }
  ASSERT_EQ(RunTool(r.tool, r.args, clean.path()).exit_code, 0);
  const bool tif = std::string(r.output).ends_with(".tif");
  // A GeoTIFF is compared as GDAL reads it.
  const auto contents = [&](const std::string& folder) {
    return tif ? ClientOutput(folder, std::string("gdalinfo -checksum ") + r.output + " | grep Checksum")
               : ReadFileBytes(folder + "/" + r.output);
  };
  const std::string expected = contents(clean.path());
  ASSERT_FALSE(expected.empty());
  const std::set<std::string> before = FilesIn(dir.path());
  int failed = 0, whole = 0;
  for (const long megabytes : {60, 100, 140, 160, 166, 175, 185, 195, 205, 214, 224, 234, 253, 280, 320, 1000}) {
    RunOptions options;
    options.memory_limit = megabytes << 20;
    // Below some limit the loader cannot start the program at all.
    if (RunTool(r.tool, {"--help"}, dir.path(), options).exit_code > 1) continue;
    const RunResult run = RunTool(r.tool, r.args, dir.path(), options);
    const std::string where = std::string(r.name) + " under " + std::to_string(megabytes) + " MB";
    ASSERT_TRUE(run.exit_code == 0 || run.exit_code == 1) << where << ": " << run.exit_code;
    EXPECT_EQ(run.errors, "") << where;
    if (run.exit_code == 1) {
      ++failed;
      EXPECT_EQ(run.console, "Not enough memory!\r\n") << where;
      EXPECT_EQ(FilesIn(dir.path()), before) << where;
      continue;
    }
    ++whole;
    EXPECT_TRUE(contents(dir.path()) == expected) << where;
    std::filesystem::remove(dir / r.output);
  }
  EXPECT_GT(failed, 0) << "no limit was tight enough to fail";
  EXPECT_GT(whole, 0) << "no limit was loose enough to write";
}

INSTANTIATE_TEST_SUITE_P(
    Tools, GeoTiffUnderAMemoryLimit,
    testing::Values(GeoTiffRun{"kolmworld", "kolmworld", {"--size", "1025x1025", "--depth", "32f", "out.tif"}, "out.tif"},
                    GeoTiffRun{"kolmerode", "kolmerode", {"--model", "droplets", "--droplets", "0", "in.tif", "out.tif"}, "out.tif"},
                    GeoTiffRun{"kolmview", "kolmview", {"in.tif", "out.png", "gray", "1"}, "out.png"},
                    GeoTiffRun{"kolmexport", "kolmexport", {"in.tif", "out.stl", "stlb"}, "out.stl"}),
    [](const testing::TestParamInfo<GeoTiffRun>& info) { return std::string(info.param.name); });

}  // namespace
