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
#include <string>
#include <thread>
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

std::string TestMap() {
  std::string map(64000, '\0');
  for (size_t i = 0; i < map.size(); ++i) map[i] = static_cast<char>((i * 7 + i / 320 * 13) % 251);
  return map;
}

struct Tool {
  const char* name;
  const char* input;  // null: the tool reads no file
  const char* output;
  std::vector<std::string> args;  // a run that succeeds, on input and output
  std::string content;            // the input's bytes
  const char* read_error;
  const char* write_error;
  bool output_last = false;  // GNU options first, the output last
};

const Tool kKolmmake{"kolmmake",
                     nullptr,
                     "out.klm",
                     {"out.klm", "20", "6", "128"},
                     "",
                     nullptr,
                     "Error writing output file!"};
const Tool kKolmsoft{"kolmsoft",
                     "in.klm",
                     "out.klm",
                     {"in.klm", "out.klm"},
                     TestMap(),
                     "Error reading input file",
                     "Error writing output file"};
const Tool kKolmmesh{"kolmmesh",
                     "in.klm",
                     "out.asc",
                     {"in.klm", "out.asc", "319", "199", "20", "20"},
                     TestMap(),
                     "Error reading input file!",
                     "Error writing output file!"};
const Tool kKolmview{"kolmview",
                     "in.klm",
                     "out.png",
                     {"in.klm", "out.png", "gray", "1"},
                     TestMap(),
                     "Error reading input file!",
                     "Error writing output file!"};
const Tool kKolmexport{"kolmexport",
                       "in.asc",
                       "out.stl",
                       {"in.asc", "out.stl", "stl"},
                       kWorkedExampleScene,
                       "Error reading input file!",
                       "Error writing output file!"};
const Tool kKolmworld{"kolmworld",
                      nullptr,
                      "out.r16",
                      {"--size", "33x33", "out.r16"},
                      "",
                      nullptr,
                      "Error writing output file!",
                      true};
const Tool* const kTools[] = {&kKolmmake, &kKolmsoft, &kKolmmesh, &kKolmview, &kKolmexport, &kKolmworld};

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
enum class Out { kAbsent, kExisting, kDirectory, kReadOnly, kUnreadable };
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

size_t OutputArg(const Tool& tool) {
  if (tool.output_last) return tool.args.size() - 1;
  return tool.input != nullptr ? 1 : 0;
}

// A name of the output's kind: the tools that know their format by the
// name's ending keep it.
std::string OutputNamed(const Tool& tool, const std::string& stem) {
  return tool.output_last ? stem + ".r16" : stem + ".out";
}

// A path to name of exactly length bytes, lengthened by "./" steps.
std::string LongPath(const std::string& name, size_t length) {
  std::string path;
  if ((length - name.size()) % 2 != 0) path = ".//";
  while (path.size() + name.size() < length) path += "./";
  return path + name;
}

// The numbers of each tool spelled another way: {row name, the arguments
// after the file names, the message or null when the run is the clean one}.
struct Spelling {
  const char* name;
  std::vector<std::string> numbers;
  const char* message;
};

std::vector<Spelling> Spellings(const Tool& tool) {
  const std::string name = tool.name;
  const std::string zeros(4094, '0');
  if (name == "kolmmake")
    return {{"HugeNumber", {"99999999999", "6", "128"}, "[roughness] parameter error!"},
            {"NumberBeyond32Bits", {"20", "6", "4294967424"}, "[max_height] parameter error!"},
            {"HugeHexadecimal", {"$100000014", "6", "128"}, "[roughness] parameter error!"},
            {"Hexadecimal", {"$14", "$6", "$80"}, nullptr},
            {"CStyleHexadecimal", {"0x14", "6", "128"}, "[roughness] parameter error!"},
            {"PlusSigns", {"+20", "+6", "+128"}, nullptr},
            {"MinusSign", {"-20", "6", "128"}, "[roughness] parameter error!"},
            {"NegativeSeedKeepsItsLow16Bits", {"20", "-65530", "128"}, nullptr},
            {"HighBytesInANumber", {"20", "6\xb6", "128"}, "[random_seed] parameter error!"},
            {"FourKiBNumber", {zeros + "20", "6", "128"}, nullptr},
            {"FourKiBOfNines",
             {"20", std::string(4096, '9'), "128"},
             "[random_seed] parameter error!"}};
  if (name == "kolmmesh")
    return {{"HugeNumber", {"99999999999", "199", "20", "20"}, "[SizeX] parameter error!"},
            {"NumberBeyond32Bits", {"319", "199", "20", "4294967316"}, "[StepY] parameter error!"},
            {"HugeHexadecimal", {"319", "$1000000C7", "20", "20"}, "[SizeY] parameter error!"},
            {"Hexadecimal", {"$13F", "$c7", "$14", "$14"}, nullptr},
            {"CStyleHexadecimal", {"319", "199", "0x14", "20"}, "[StepX] parameter error!"},
            {"PlusSigns", {"+319", "+199", "+20", "+20"}, nullptr},
            {"MinusSign", {"-319", "199", "20", "20"}, "[SizeX] parameter error!"},
            {"HighBytesInANumber", {"319", "199", "2\xb0", "20"}, "[StepX] parameter error!"},
            {"FourKiBNumber", {"319", "199", "20", zeros + "20"}, nullptr},
            {"FourKiBOfNines",
             {std::string(4096, '9'), "199", "20", "20"},
             "[SizeX] parameter error!"}};
  if (name == "kolmview")
    return {{"HugeNumber", {"gray", "99999999999"}, "[scale] parameter error!"},
            {"NumberBeyond32Bits", {"gray", "4294967297"}, "[scale] parameter error!"},
            {"Hexadecimal", {"gray", "$1"}, nullptr},
            {"CStyleHexadecimal", {"gray", "0x1"}, "[scale] parameter error!"},
            {"PlusSigns", {"gray", "+1"}, nullptr},
            {"MinusSign", {"gray", "-1"}, "[scale] parameter error!"},
            {"HighBytesInAWord", {"gr\xe4y", "1"}, "[style] parameter error!"},
            {"FourKiBNumber", {"gray", zeros + "01"}, nullptr},
            {"FourKiBWord", {std::string(4096, 'g'), "1"}, "[style] parameter error!"}};
  if (name == "kolmexport")
    return {{"HugeNumber", {"99999999999"}, "[format] parameter error!"},
            {"HighBytesInAWord", {"st\xecl"}, "[format] parameter error!"},
            {"UpperCaseWord", {"STL"}, nullptr},
            {"FourKiBWord", {std::string(4096, 's')}, "[format] parameter error!"}};
  return {};
}

std::vector<Fault> Faults() {
  std::vector<Fault> rows;
  for (const Tool* t : kTools) {
    const Tool& tool = *t;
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
        // The output is created before the read, except by kolmexport, which
        // writes only a whole export.
        f.after = std::string(tool.name) == "kolmexport" ? After::kKept : After::kEmpty;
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

    const std::string tool_name = tool.name;
    Fault full = Row(tool, "OutputOnAFullDevice");
    full.args[out_arg] = "/dev/full";
    full.keys = "y";
    full.head = Prompt("/dev/full") + "y\r\n";
    full.message = tool.write_error;
    if (std::string(tool.name) == "kolmmesh") full.with_work = true;
    // kolmexport replaces only regular files, and refuses a folder that
    // cannot take its temporary folder before it asks.
    if (std::string(tool.name) == "kolmexport") {
      full.message = open_error;
      if (access("/dev", W_OK | X_OK) != 0) full.head = "";
    }
    // /dev/full has no format's ending; kolmworld's own test writes to it
    // through links.
    if (!tool.output_last) rows.push_back(full);

    // As after ulimit -f: the write past the limit fails, with nothing
    // written when the limit is 0.
    for (const auto& [name, limit] : {std::pair{"OutputOverTheFileSizeLimit", 100L},
                                      std::pair{"OutputUnderAFileSizeLimitOfZero", 0L}}) {
      Fault limited = Row(tool, name);
      limited.file_size_limit = limit;
      limited.message = tool.write_error;
      limited.after = After::kCleanPrefix;
      if (std::string(tool.name) == "kolmmake" && limit > 0) limited.message = "Disk full!";
      if (std::string(tool.name) == "kolmmesh") limited.with_work = true;
      // A picture not written whole is emptied; an export never appears.
      if (std::string(tool.name) == "kolmview") limited.after = After::kEmpty;
      if (tool_name == "kolmexport" || tool_name == "kolmworld") limited.after = After::kKept;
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

    for (const auto& [name, keys] : {std::pair{"ExistingOutputAnsweredNo", "n"},
                                     std::pair{"ExistingOutputWithoutAnAnswer", ""}}) {
      Fault f = Row(tool, name);
      f.output = Out::kExisting;
      f.keys = keys;
      f.head = Prompt(tool.output) + keys + "\r\n";
      rows.push_back(f);
    }
    Fault yes = Clean(Row(tool, "ExistingOutputAnsweredYes"), Prompt(tool.output) + "y\r\n");
    yes.output = Out::kExisting;
    yes.keys = "y";
    rows.push_back(yes);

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
    } else if (!kSanitized) {
      // Threads that cannot be had, for want of address space for their
      // stacks or of processes, mean fewer threads and the same map.
      Fault memory = Clean(Row(tool, "ThreadsUnderAMemoryLimit"));
      memory.args.insert(memory.args.begin(), {"--threads", "1024"});
      memory.memory_limit = 200L << 20;
      rows.push_back(memory);
      Fault processes = Clean(Row(tool, "ThreadsUnderAProcessLimit"));
      processes.args.insert(processes.args.begin(), {"--threads", "30"});
      processes.process_limit = 1;
      rows.push_back(processes);
      Fault little = Row(tool, "UnderAMemoryLimitTooSmall");
      little.args = {"--method", "midpoint", "--size", "8193x8193", "out.r16"};
      little.memory_limit = 60L << 20;
      little.message = "Not enough memory!";
      rows.push_back(little);
    }

    for (const Spelling& s : Spellings(tool)) {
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

INSTANTIATE_TEST_SUITE_P(Tools, PromptTest, testing::ValuesIn(kTools),
                         [](const testing::TestParamInfo<const Tool*>& info) {
                           return std::string(info.param->name);
                         });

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
// the break ends the wait at once, and the output made before the read
// stays empty.
struct BreakCase {
  const Tool* tool;
  std::string console;  // on the terminal
};

class DuringTheRead : public testing::TestWithParam<BreakCase> {};

TEST_P(DuringTheRead, BreakEndsTheWait) {
  const Tool& tool = *GetParam().tool;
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
  EXPECT_EQ(run.output(), GetParam().console);
  EXPECT_TRUE(run.TerminalRestored());
  EXPECT_EQ(ReadFileBytes(dir / tool.output), "");
}

INSTANTIATE_TEST_SUITE_P(
    Tools, DuringTheRead,
    testing::Values(BreakCase{&kKolmsoft, "\x1b[H\x1b[2J^C\r\r\n"},
                    BreakCase{&kKolmview, "\x1b[H\x1b[2J^C\r\r\n"}),
    [](const testing::TestParamInfo<BreakCase>& info) { return std::string(info.param.tool->name); });

}  // namespace
