// kolmmake as users run it: the files it leaves, its console bytes and its
// exit code.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <optional>

#include "tests/crc32.h"
#include "tests/fixtures.h"
#include "tests/tool_runner.h"

namespace {

// Runs the built kolmmake in a scratch directory and compares its exit code, console bytes and
// output file with pinned values. Runs without a terminal go through the fixture's Run, while the
// terminal tests start a PtyRun, which can also type keys once the prompt is up. Maps are checked
// by size and checksum or against each other, so no map is stored with the tests. An overwrite
// prompt is expected where a test plants the output beforehand or writes it twice.
const char kUsage[] =
    "Kolm Generator, written by the kolm authors\r\n"
    "v1.0, made by the kolm project\r\n"
    "\r\n"
    "\r\n"
    "Usage: KOLMMAKE.EXE [outfile] [roughness] [random_seed] [max_height]\r\n"
    "\r\n"
    "[roughness] in range [1..255]\r\n"
    "[random_seed] in range [0..65535]\r\n"
    "[max_height] in range [1..255]\r\n"
    "\r\n"
    "Example: KOLMMAKE.EXE kolm1.klm 20 6 128\r\n";

// The prompt carries the file name, so this text fits only runs whose outfile is kolm1.klm.
const std::string kPrompt = Prompt("kolm1.klm");
// At 14 bytes this can't be mistaken for a map of 64000, so an untouched file and an overwritten
// one are easy to tell apart.
const std::string kOldContent = "an earlier map";

// Reduces a whole file to one number that can be pinned. The value for the usage map is repeated
// in the kolmmesh and kolmsoft tests, so a change to the generated bytes has to be carried there
// too.
uint32_t FileCrc(const std::string& path) {
  const std::string bytes = ReadFileBytes(path);
  return Crc32(bytes.data(), bytes.size());
}

std::string Report(int upper, int lower) {
  return "Landscape Upper Limit: " + std::to_string(upper) + "\r\nLandscape Lower Limit: " +
         std::to_string(lower) + "\r\n";
}

// GoogleTest builds a new fixture object for each test, so files left by one test are not seen by
// the next.
class Kolmmake : public testing::Test {
 protected:
  // File names in args are relative and end up under dir, where the tests look for them with dir /
  // name.
  RunResult Run(const std::vector<std::string>& args, const RunOptions& options = {}) {
    return RunTool("kolmmake", args, dir.path(), options);
  }
  ScratchDir dir;
};

TEST_F(Kolmmake, UsageExampleWritesTheReferenceMap) {
  const RunResult run = Run({"kolm1.klm", "20", "6", "128"});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.console, Report(128, 1));
  // One byte per height, 320 columns by 200 rows.
  EXPECT_EQ(ReadFileBytes(dir / "kolm1.klm").size(), 64000u);
  EXPECT_EQ(FileCrc(dir / "kolm1.klm"), 0xFD06F81Eu);
}

TEST_F(Kolmmake, TooFewArgumentsShowTheUsage) {
  const RunResult run = Run({"kolm1.klm", "20", "6"});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.console, kUsage);
  EXPECT_FALSE(PathExists(dir / "kolm1.klm"));
  EXPECT_EQ(Run({}).console, kUsage);
}

TEST_F(Kolmmake, ArgumentsAfterTheFourthAreIgnored) {
  const RunResult run = Run({"kolm1.klm", "20", "6", "128", "extra"});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(FileCrc(dir / "kolm1.klm"), 0xFD06F81Eu);
}

// The two arguments hold a space and a tab. Split again at both, they become the usual four, so
// the map must be that of the usage example.
TEST_F(Kolmmake, ArgumentsAreSplitAtBlanksWithoutQuoting) {
  const RunResult run = Run({"kolm1.klm 20", "6\t128"});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(FileCrc(dir / "kolm1.klm"), 0xFD06F81Eu);
}

// The numbers stay text so that hexadecimal, signed and malformed spellings reach the tool
// unchanged.
struct ParamCase {
  const char* roughness;
  const char* seed;
  const char* max_height;
  const char* message;  // null: accepted
};

class KolmmakeParams : public Kolmmake, public testing::WithParamInterface<ParamCase> {};

TEST_P(KolmmakeParams, ChecksTheLow16Bits) {
  const ParamCase& c = GetParam();
  WriteFileBytes(dir / "kolm1.klm", kOldContent);
  // The key is supplied for rejected numbers too. If the tool asked before checking them, the y
  // would let it overwrite the old file and the checks below would fail.
  const RunResult run = Run({"kolm1.klm", c.roughness, c.seed, c.max_height}, Keys("y"));
  if (c.message != nullptr) {
    EXPECT_EQ(run.exit_code, 1);
    // No prompt: the numbers come before the file.
    EXPECT_EQ(run.console, std::string(c.message) + "\r\n");
    EXPECT_EQ(ReadFileBytes(dir / "kolm1.klm"), kOldContent);
  } else {
    EXPECT_EQ(run.exit_code, 0) << run.console;
    EXPECT_EQ(ReadFileBytes(dir / "kolm1.klm").size(), 64000u);
  }
}

// Ranges apply after the number is cut to 16 bits: 65537 becomes 1 and -65535 becomes 1, both
// accepted, while -1 becomes 65535 and is too large for a roughness. A dollar sign marks
// hexadecimal, so $FF is 255 and $100 is 256. The row with three bad values shows that roughness
// is reported first.
INSTANTIATE_TEST_SUITE_P(
    Table, KolmmakeParams,
    testing::Values(ParamCase{"0", "6", "128", "[roughness] parameter error!"},
                    ParamCase{"256", "6", "128", "[roughness] parameter error!"},
                    ParamCase{"-1", "6", "128", "[roughness] parameter error!"},
                    ParamCase{"20x", "6", "128", "[roughness] parameter error!"},
                    ParamCase{"20x", "abc", "0", "[roughness] parameter error!"},
                    ParamCase{"20", "abc", "128", "[random_seed] parameter error!"},
                    ParamCase{"20", "6", "0", "[max_height] parameter error!"},
                    ParamCase{"20", "6", "256", "[max_height] parameter error!"},
                    ParamCase{"20", "6", "$100", "[max_height] parameter error!"},
                    ParamCase{"1", "6", "128", nullptr}, ParamCase{"255", "6", "128", nullptr},
                    ParamCase{"$FF", "6", "128", nullptr}, ParamCase{"65537", "6", "128", nullptr},
                    ParamCase{"20", "0", "-65535", nullptr}));

// The seed wraps at 65536: -1 is 65535, 65536 is 0 and 70000 is 70000 - 65536 = 4464. The last
// pair checks the same for roughness and a hexadecimal maximum.
TEST_F(Kolmmake, EquivalentNumbersGiveTheSameMap) {
  const struct {
    std::vector<std::string> a, b;
  } pairs[] = {
      {{"a", "20", "65535", "128"}, {"b", "20", "-1", "128"}},
      {{"a", "20", "0", "128"}, {"b", "20", "65536", "128"}},
      {{"a", "20", "4464", "128"}, {"b", "20", "70000", "128"}},
      {{"a", "1", "6", "255"}, {"b", "65537", "6", "$FF"}},
  };
  for (const auto& pair : pairs) {
    // From the second pair on, a and b already exist and each run has to be told to overwrite.
    const RunOptions yes = Keys("y");
    ASSERT_EQ(Run(pair.a, yes).exit_code, 0);
    ASSERT_EQ(Run(pair.b, yes).exit_code, 0);
    EXPECT_EQ(ReadFileBytes(dir / "a"), ReadFileBytes(dir / "b")) << pair.b[2];
  }
}

TEST_F(Kolmmake, ReportsTheLimits) {
  // Each run uses a name of its own, so no prompt comes before the report. The upper limit may
  // stay below the requested maximum: 255 gives 219 at roughness 1 and seed 0.
  EXPECT_EQ(Run({"m1", "20", "6", "1"}).console, Report(1, 0));
  EXPECT_EQ(Run({"m2", "1", "0", "255"}).console, Report(219, 0));
  EXPECT_EQ(Run({"m3", "255", "65535", "255"}).console, Report(255, 1));
  EXPECT_EQ(FileCrc(dir / "m3"), 0xF39A5291u);
}

TEST_F(Kolmmake, UnreadableOutputIsStillAskedAbout) {
  const std::string path = dir / "kolm1.klm";
  WriteFileBytes(path, kOldContent);
  RunOptions options = Keys("n");
  // Root writes any file whatever its mode: the run is nobody's.
  if (geteuid() == 0) {
    // The file is handed to nobody as well, because mode 0200 lets only its owner write.
    const std::optional<UserIds> nobody = Nobody();
    if (!nobody) GTEST_SKIP() << "root writes any file, and there is no user nobody to run as";
    ASSERT_EQ(chown(path.c_str(), nobody->uid, nobody->gid), 0);
    options.as_nobody = true;
  }
  // Write permission without read permission: a tool that tested for the file by opening it for
  // reading would take it as absent and skip the prompt.
  chmod(path.c_str(), 0200);
  const RunResult run = Run({"kolm1.klm", "20", "6", "128"}, options);
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.console, kPrompt + std::string("n\r\n\r\n"));
  // Reading must be allowed again before the test itself can look at the content.
  chmod(path.c_str(), 0600);
  EXPECT_EQ(ReadFileBytes(path), kOldContent);
}

// Opening a FIFO normally blocks until the other end is opened too, and nobody opens it here. The
// prompt must therefore come from a check that doesn't wait.
TEST_F(Kolmmake, ExistingFifoIsAskedAboutWithoutWaiting) {
  ASSERT_EQ(mkfifo((dir / "kolm1.klm").c_str(), 0644), 0);
  const RunResult run = Run({"kolm1.klm", "20", "6", "128"},
                            Keys("n"));
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.console, kPrompt + std::string("n\r\n\r\n"));
}

TEST_F(Kolmmake, LongNamesAreUsedWhole) {
  const std::string name(120, 'k');
  ASSERT_EQ(Run({name, "20", "6", "128"}).exit_code, 0);
  EXPECT_EQ(FileCrc(dir / name), 0xFD06F81Eu);
  // A tool that cut the name to 79 characters would leave its map under this shorter name.
  EXPECT_FALSE(PathExists(dir / name.substr(0, 79)));
}

TEST_F(Kolmmake, SameNumbersSameFile) {
  ASSERT_EQ(Run({"a", "99", "31337", "200"}).exit_code, 0);
  ASSERT_EQ(Run({"b", "99", "31337", "200"}).exit_code, 0);
  EXPECT_EQ(ReadFileBytes(dir / "a"), ReadFileBytes(dir / "b"));
}

// At a terminal: keys without a character code by their escape sequences,
// and Ctrl-C as the break. The terminal turns each line feed into CR LF.
class KolmmakeAtTerminal : public Kolmmake {
 protected:
  // The existing file is what brings up the prompt.
  void SetUp() override { WriteFileBytes(dir / "kolm1.klm", kOldContent); }
};

TEST_F(KolmmakeAtTerminal, FunctionKeysAtThePrompt) {
  struct Case {
    const char* keys;
    int exit_code;
    int prompts;
  };
  const Case cases[] = {
      {"\x1bOP", 1, 3},          // F1: 0 and then 59, each asks again
      {"\x1b[17;2~", 0, 2},      // Shift+F6: scan code 89, Y
      {"\x1b[18;3~", 1, 2},      // Alt+F7: scan code 110, n
      {"y", 0, 1},
  };
  for (const Case& c : cases) {
    // A case answered with yes replaces the file, so the old content is put back before every run.
    WriteFileBytes(dir / "kolm1.klm", kOldContent);
    PtyRun run("kolmmake", {"kolm1.klm", "20", "6", "128"}, dir.path());
    ASSERT_TRUE(run.WaitFor("[y/n] ")) << run.output();
    // Typing starts only when the tool is waiting for a key, so the keys answer this prompt.
    ASSERT_TRUE(run.WaitForKeyRead());
    run.Type(c.keys);
    // Neither code sent by F1 is an answer, so the run would wait forever without a final n. It is
    // typed after the question has been repeated, apart from the escape sequence.
    if (std::string(c.keys) == "\x1bOP") {
      ASSERT_TRUE(run.WaitFor("\r\nFile ")) << run.output();
      ASSERT_TRUE(run.WaitForKeyRead());
      run.Type("n");
    }
    EXPECT_EQ(run.Wait(), c.exit_code) << c.keys;
    EXPECT_TRUE(run.TerminalRestored());
    size_t prompts = 0;
    // Moving one past each match keeps the search from finding the same prompt again.
    for (size_t at = 0; (at = run.output().find("Rewrite?", at)) != std::string::npos; ++at)
      ++prompts;
    EXPECT_EQ(prompts, static_cast<size_t>(c.prompts)) << c.keys;
    const bool overwritten = ReadFileBytes(dir / "kolm1.klm") != kOldContent;
    EXPECT_EQ(overwritten, c.exit_code == 0) << c.keys;
  }
}

TEST_F(KolmmakeAtTerminal, FatalClearsTheScreen) {
  PtyRun run("kolmmake", {"kolm1.klm", "0", "6", "128"}, dir.path());
  EXPECT_EQ(run.Wait(), 1);
  // The cursor goes home and the screen is cleared before the message. The second CR is the one
  // the terminal adds to the tool's own CR LF.
  EXPECT_EQ(run.output(), "\x1b[H\x1b[2J[roughness] parameter error!\r\r\n");
}

}  // namespace
