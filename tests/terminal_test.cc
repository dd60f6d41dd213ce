// The tools in a real terminal emulator: what the screen shows, the keys a
// user presses at the overwrite prompt, Ctrl-C and the terminal's mode after.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/crc32.h"
#include "tests/fixtures.h"
#include "tests/terminal_session.h"
#include "tests/tool_runner.h"

namespace {

const std::string kOldContent = "an earlier map";

std::string ToolName(const testing::TestParamInfo<const Tool*>& info) { return info.param->name; }

// Whether text holds word between blanks or line ends.
bool HasWord(const std::string& text, const std::string& word) {
  for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) {
    const size_t end = at + word.size();
    if ((at == 0 || std::isspace(static_cast<unsigned char>(text[at - 1]))) &&
        (end == text.size() || std::isspace(static_cast<unsigned char>(text[end]))))
      return true;
  }
  return false;
}

class AtTerminal : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(Installed(kTerminalEmulator));
    WriteFileBytes(dir / "in.klm", HeightMap());
  }
  // The mode is as it was: canonical input, echo, CR read as a line end,
  // and the cursor shown.
  void ExpectTerminalRestored(const TerminalSession& session) {
    const std::string modes = session.ModeAfter();
    for (const char* flag : {"icanon", "echo", "icrnl", "ixon", "iexten", "isig"})
      EXPECT_TRUE(HasWord(modes, flag)) << flag << " in " << modes;
    for (const char* key : {"quit = ^\\;", "susp = ^Z;"})
      EXPECT_NE(modes.find(key), std::string::npos) << key << " in " << modes;
    EXPECT_TRUE(session.CursorVisible());
  }
  ScratchDir dir;
};

// Each tool's clean run, into an output that is there already.
class PromptAtTerminal : public AtTerminal, public testing::WithParamInterface<const Tool*> {
 protected:
  void SetUp() override {
    AtTerminal::SetUp();
    if (tool.input != nullptr) WriteFileBytes(dir / tool.input, tool.content);
    WriteFileBytes(dir / tool.output, kOldContent);
  }
  TerminalSession Start() { return TerminalSession(tool.name, tool.args, dir.path()); }
  bool Overwritten() { return ReadFileBytes(dir / tool.output) != kOldContent; }
  const Tool& tool = *GetParam();
  // The prompt, and its line as the screen keeps it, without the blank.
  const std::string prompt = Prompt(tool.output);
  const std::string prompt_line = prompt.substr(0, prompt.size() - 1);
};

INSTANTIATE_TEST_SUITE_P(Tools, PromptAtTerminal, testing::ValuesIn(ToolsWhere([](const Tool&) { return true; })),
                         ToolName);

TEST_P(PromptAtTerminal, AnswerOrAskAgain) {
  const struct {
    std::vector<const char*> keys;  // by tmux's names
    bool yes;
  } cases[] = {
      {{"y"}, true},
      {{"Y"}, true},
      {{"n"}, false},
      {{"N"}, false},
      {{"x", "Y"}, true},
      {{"Escape", "n"}, false},
      {{"Enter", "n"}, false},
      // F1 is 0 and then 59: it asks twice more. Shift+F6 is 0 and then 89,
      // Y; Alt+F7 is 0 and then 110, n.
      {{"F1", "y"}, true},
      {{"S-F6"}, true},
      {{"M-F7"}, false},
  };
  for (const auto& c : cases) {
    WriteFileBytes(dir / tool.output, kOldContent);
    TerminalSession session = Start();
    ASSERT_TRUE(session.WaitForText("[y/n]"));
    for (size_t i = 0; i < c.keys.size(); ++i) {
      // Keys come one at a time, as typed: the prompt after each is awaited.
      if (i > 0) {
        ASSERT_TRUE(session.WaitForRowsContaining("[y/n]", 2)) << session.ScreenText();
      }
      session.Press(c.keys[i]);
    }
    const int exit_code = session.WaitForExit();
    EXPECT_EQ(exit_code, c.yes ? 0 : 1) << c.keys[0] << "\n" << session.ScreenText();
    EXPECT_EQ(Overwritten(), c.yes) << c.keys[0];
    if (!c.yes) {
      // Fatal with the empty message: a cleared screen and one empty line.
      for (const std::string& row : session.Screen()) EXPECT_EQ(row, "") << c.keys[0];
    }
    ExpectTerminalRestored(session);
  }
}

// What the prompt lines look like before an answer ends the run.
TEST_P(PromptAtTerminal, EachOtherKeyIsEchoedOnItsOwnPromptLine) {
  const struct {
    const char* key;
    std::vector<std::string> rows;
  } cases[] = {
      {"x", {prompt + "x", prompt_line}},
      {"Escape", {prompt + "←", prompt_line}},
      // Enter returns to the start of the prompt line, which stays whole.
      {"Enter", {prompt_line, prompt_line}},
      // F1 is 0, shown as a blank cell, and then 59, the character ";".
      {"F1", {prompt_line, prompt + ";", prompt_line}},
      // Ctrl-\ and Ctrl-Z are 28 and 26, as on the PC: no quit, no stop.
      {"C-\\", {prompt + "∟", prompt_line}},
      {"C-z", {prompt + "→", prompt_line}},
  };
  for (const auto& c : cases) {
    TerminalSession session = Start();
    ASSERT_TRUE(session.WaitForText("[y/n]"));
    session.Press(c.key);
    EXPECT_TRUE(session.WaitForRows(c.rows)) << c.key << "\n" << session.ScreenText();
    session.Press("n");
    EXPECT_EQ(session.WaitForExit(), 1);
  }
}

TEST_P(PromptAtTerminal, CtrlCIsABreak) {
  TerminalSession session = Start();
  ASSERT_TRUE(session.WaitForText("[y/n]"));
  session.Press("C-c");
  ASSERT_EQ(session.WaitForExit(), 255);
  EXPECT_EQ(session.Row(0), prompt + "^C");
  EXPECT_EQ(session.Row(1), "");
  EXPECT_FALSE(Overwritten());
  ExpectTerminalRestored(session);
}

TEST_P(PromptAtTerminal, TerminationEndsAtOnce) {
  for (int signal_number : {SIGTERM, SIGHUP}) {
    TerminalSession session = Start();
    ASSERT_TRUE(session.WaitForText("[y/n]"));
    session.Signal(signal_number);
    ASSERT_EQ(session.WaitForExit(), 255) << signal_number;
    EXPECT_EQ(session.Row(0), prompt_line);
    EXPECT_EQ(session.Row(1), "");
    EXPECT_FALSE(Overwritten());
    ExpectTerminalRestored(session);
  }
}

class FrameAtTerminal : public AtTerminal, public testing::WithParamInterface<const Tool*> {};

TEST_P(FrameAtTerminal, UsageIsWrittenUnderWhatWasThere) {
  TerminalSession session(GetParam()->name, {}, dir.path(), "earlier text\r\n");
  ASSERT_EQ(session.WaitForExit(), 1);
  EXPECT_EQ(session.Row(0), "earlier text");
  EXPECT_EQ(session.Row(1), GetParam()->usage_title) << session.ScreenText();
  ExpectTerminalRestored(session);
}

INSTANTIATE_TEST_SUITE_P(Tools, FrameAtTerminal,
                         testing::ValuesIn(ToolsWhere([](const Tool& tool) { return tool.usage_title != nullptr; })),
                         ToolName);

class FatalAtTerminal : public AtTerminal, public testing::WithParamInterface<const Tool*> {};

TEST_P(FatalAtTerminal, StandsAloneOnAClearedScreen) {
  const Tool& tool = *GetParam();
  if (tool.input != nullptr) WriteFileBytes(dir / tool.input, tool.content);
  TerminalSession session(tool.name, tool.fatal_args, dir.path(), "earlier text\r\nmore\r\n");
  ASSERT_EQ(session.WaitForExit(), 1);
  const std::vector<std::string> screen = session.Screen();
  EXPECT_EQ(screen[0], tool.fatal_message);
  for (size_t i = 1; i < screen.size(); ++i) EXPECT_EQ(screen[i], "") << i;
  ExpectTerminalRestored(session);
}

INSTANTIATE_TEST_SUITE_P(Tools, FatalAtTerminal, testing::ValuesIn(ToolsWhere([](const Tool&) { return true; })),
                         ToolName);

TEST_F(AtTerminal, KolmmakeShowsItsReportOnAClearedScreen) {
  TerminalSession session("kolmmake", {"kolm1.klm", "20", "6", "128"}, dir.path(), "earlier\r\n");
  ASSERT_EQ(session.WaitForExit(), 0);
  EXPECT_EQ(session.Row(0), "Landscape Upper Limit: 128");
  EXPECT_EQ(session.Row(1), "Landscape Lower Limit: 1");
  EXPECT_EQ(session.Row(2), "");
  ExpectTerminalRestored(session);
}

// A map drawn on the terminal, as a user sees it in a terminal emulator: the
// picture as wide as the terminal, two pixels a character.
TEST_F(AtTerminal, KolmviewDrawsAMapOnTheScreen) {
  ASSERT_EQ(RunTool("kolmworld", {"--size", "257x65", "m.tif"}, dir.path()).exit_code, 0);
  TerminalSession session("kolmview", {"m.tif", "-", "relief", "1"}, dir.path());
  ASSERT_EQ(session.WaitForExit(), 0);
  const std::vector<std::string> screen = session.Screen();
  std::string blocks;
  for (int i = 0; i < 80; ++i) blocks += "\xe2\x96\x80";
  // 80 x 20 pixels: ten rows of 80 half blocks.
  for (int row = 0; row < 10; ++row) EXPECT_EQ(screen[static_cast<size_t>(row)], blocks) << row;
  EXPECT_EQ(screen[10], "");
  ExpectTerminalRestored(session);
}

// A square map on a 120 x 40 terminal: the picture as high as the rows
// less the prompt's allow, and as wide as its aspect then gives, so that
// its top row stays on the screen.
TEST_F(AtTerminal, KolmviewFitsASquareMapWholeOnTheScreen) {
  ASSERT_EQ(RunTool("kolmworld", {"--size", "257x257", "m.tif"}, dir.path()).exit_code, 0);
  TerminalSession session("kolmview", {"m.tif", "-", "relief", "1"}, dir.path(), "", PaneSize{120, 40});
  ASSERT_EQ(session.WaitForExit(), 0);
  const std::vector<std::string> screen = session.Screen();
  ASSERT_EQ(screen.size(), 40u);
  std::string blocks;
  for (int i = 0; i < 78; ++i) blocks += "\xe2\x96\x80";
  // 78 x 78 pixels: 39 rows of 78 half blocks, the last row the prompt's.
  for (int row = 0; row < 39; ++row) EXPECT_EQ(screen[static_cast<size_t>(row)], blocks) << row;
  EXPECT_EQ(screen[39], "");
  ExpectTerminalRestored(session);
}

TEST_F(AtTerminal, KolmmeshCountsInPlace) {
  TerminalSession session("kolmmesh", {"in.klm", "surface1.asc", "319", "199", "10", "10"},
                          dir.path(), "earlier\r\n");
  ASSERT_EQ(session.WaitForExit(), 0);
  const std::vector<std::string> screen = session.Screen();
  EXPECT_EQ(screen[0], "earlier");
  EXPECT_EQ(screen[1], "Building Vertices... This may take a while...");
  EXPECT_EQ(screen[2], "Vertex   640 of   640");
  EXPECT_EQ(screen[3], "Building Faces... This may take a while...");
  EXPECT_EQ(screen[4], "Face  1178 of  1178");
  EXPECT_EQ(screen[5], "");
  ExpectTerminalRestored(session);
}

// The tool at its prompt in an interactive shell, stopped or quit from
// outside: the terminal is the shell's again, so that a command typed next
// runs, and after fg the prompt reads keys raw once more.
class InAShell : public AtTerminal, public testing::WithParamInterface<const char*> {
 protected:
  void SetUp() override {
    AtTerminal::SetUp();
    // The shells are the system's, not install-deps': one that is missing
    // is skipped.
    if (access(GetParam(), X_OK) != 0) GTEST_SKIP() << GetParam() << " is not installed";
    WriteFileBytes(dir / "kolm1.klm", kOldContent);
  }
  // The tool at its prompt, started by typing its command: kolmmesh, which
  // leaves the screen as it is.
  void StartTool(TerminalSession& session) {
    ASSERT_TRUE(session.WaitForText("$")) << session.ScreenText();
    session.TypeLine(ToolPath("kolmmesh") + " in.klm kolm1.klm 319 199 10 10");
    ASSERT_TRUE(session.WaitForText("[y/n]")) << session.ScreenText();
  }
  // Once the tool has ended or stopped, a command typed at the shell's
  // prompt runs, and the mode it finds is the terminal's usual one.
  void ExpectTheShellsTerminal(TerminalSession& session, const std::string& mark) {
    session.TypeLine("stty -a > tty.modes; echo " + mark + "-$((6*7))");
    ASSERT_TRUE(session.WaitForText(mark + "-42")) << session.ScreenText();
    ExpectTerminalRestored(session);
  }
};

INSTANTIATE_TEST_SUITE_P(Shells, InAShell, testing::Values("/usr/bin/bash", "/usr/bin/dash"),
                         [](const testing::TestParamInfo<const char*>& info) {
                           return std::string(info.param).substr(9);
                         });

TEST_P(InAShell, QuitAndSuspendKeysAreKeysAtThePrompt) {
  TerminalSession session(InShell{GetParam()}, dir.path());
  ASSERT_NO_FATAL_FAILURE(StartTool(session));
  session.Press("C-\\");
  ASSERT_TRUE(session.WaitForRowsContaining("[y/n]", 2)) << session.ScreenText();
  session.Press("C-z");
  ASSERT_TRUE(session.WaitForRowsContaining("[y/n]", 3)) << session.ScreenText();
  session.Press("n");
  ASSERT_TRUE(session.WaitUntilToolEnds());
  ExpectTheShellsTerminal(session, "answered");
  EXPECT_EQ(ReadFileBytes(dir / "kolm1.klm"), kOldContent);
}

TEST_P(InAShell, QuitFromOutsideLeavesTheTerminalRestored) {
  TerminalSession session(InShell{GetParam()}, dir.path());
  ASSERT_NO_FATAL_FAILURE(StartTool(session));
  session.Signal(SIGQUIT);
  ASSERT_TRUE(session.WaitUntilToolEnds());
  ExpectTheShellsTerminal(session, "quit");
  EXPECT_EQ(ReadFileBytes(dir / "kolm1.klm"), kOldContent);
}

TEST_P(InAShell, StopFromOutsideThenFgAsksAgain) {
  TerminalSession session(InShell{GetParam()}, dir.path());
  ASSERT_NO_FATAL_FAILURE(StartTool(session));
  session.Signal(SIGTSTP);
  ASSERT_TRUE(session.WaitForRowsContaining("$", 2)) << session.ScreenText();
  ExpectTheShellsTerminal(session, "stopped");
  session.TypeLine("fg");
  // The prompt again, and a single key answers it, unechoed by the terminal.
  ASSERT_TRUE(session.WaitForRowsContaining("[y/n]", 2)) << session.ScreenText();
  session.Press("y");
  ASSERT_TRUE(session.WaitForText("Face  1178 of  1178")) << session.ScreenText();
  ASSERT_TRUE(session.WaitUntilToolEnds());
  session.TypeLine("echo code-$?");
  EXPECT_TRUE(session.WaitForText("code-0")) << session.ScreenText();
  EXPECT_NE(ReadFileBytes(dir / "kolm1.klm"), kOldContent);
  ExpectTheShellsTerminal(session, "ended");
}

// Ctrl-C while a tool waits for its input, a FIFO, which may never come: the
// break ends the wait at once, "^C" on a cleared screen and exit code 255.
class BreakWhileWaiting : public AtTerminal, public testing::WithParamInterface<const Tool*> {
 protected:
  void SetUp() override {
    AtTerminal::SetUp();
    // The input is a FIFO in place of the map.
    unlink((dir / tool.input).c_str());
    ASSERT_EQ(mkfifo((dir / tool.input).c_str(), 0644), 0);
  }
  TerminalSession Start() { return TerminalSession(tool.name, tool.args, dir.path()); }
  // The break, once the tool sleeps in its wait.
  void ExpectBreakEndsTheWait(TerminalSession& session) {
    ASSERT_TRUE(session.WaitUntilToolWaits()) << session.ScreenText();
    session.Press("C-c");
    ASSERT_EQ(session.WaitForExit(), 255) << session.ScreenText();
    EXPECT_EQ(session.Row(0), "^C");
    EXPECT_EQ(session.Row(1), "");
    ExpectTerminalRestored(session);
    // The hidden folder that a whole-or-nothing output waits in goes with
    // the break.
    for (const std::string& name : FilesIn(dir.path()))
      EXPECT_EQ(name.rfind(".kolm", 0), std::string::npos) << name;
  }
  const Tool& tool = *GetParam();
};

INSTANTIATE_TEST_SUITE_P(Tools, BreakWhileWaiting,
                         testing::ValuesIn(ToolsWhere([](const Tool& tool) { return tool.input != nullptr; })),
                         ToolName);

// A FIFO with no writer holds the tool in the open of its input.
TEST_P(BreakWhileWaiting, ForTheInputToOpen) {
  TerminalSession session = Start();
  ExpectBreakEndsTheWait(session);
  EXPECT_FALSE(PathExists(dir / tool.output));
}

// A writer that sends nothing holds the tool in its read; the output that
// the tool made before the read is left empty.
TEST_P(BreakWhileWaiting, ForTheInputToSendAnything) {
  const int writer = open((dir / tool.input).c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(writer, 0);
  TerminalSession session = Start();
  ExpectBreakEndsTheWait(session);
  close(writer);
  if (tool.cut_write == CutWrite::kTheOldFile)
    EXPECT_FALSE(PathExists(dir / tool.output));
  else
    EXPECT_EQ(ReadFileBytes(dir / tool.output), "");
}

// kolmexport reads its scene to the end, which an endless source never
// reaches: the break ends the reading.
TEST_F(AtTerminal, KolmexportBreaksOffAnEndlessInput) {
  ASSERT_EQ(mkfifo((dir / "endless.asc").c_str(), 0644), 0);
  // The feeder writes until the tool has gone.
  signal(SIGPIPE, SIG_IGN);
  std::atomic<bool> stop{false};
  std::thread feeder([&] {
    const int writer = OpenFifoWriter(dir / "endless.asc");
    if (writer < 0) return;
    const std::string lines(4096, '\n');
    while (!stop && write(writer, lines.data(), lines.size()) > 0) {
    }
    close(writer);
  });
  TerminalSession session("kolmexport", {"endless.asc", "out.stl", "stl"}, dir.path());
  // The tool reads once its hidden folder is there.
  bool reading = false;
  for (int tries = 0; tries < 1000 && !reading; ++tries) {
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
      reading = reading || entry.path().filename().string().rfind(".kolmexport-", 0) == 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(reading);
  session.Press("C-c");
  const int exit_code = session.WaitForExit();
  stop = true;
  feeder.join();
  ASSERT_EQ(exit_code, 255) << session.ScreenText();
  EXPECT_EQ(session.Row(0), "^C");
  for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
    EXPECT_EQ(entry.path().filename().string().rfind(".kolmexport-", 0), std::string::npos);
  EXPECT_FALSE(PathExists(dir / "out.stl"));
  ExpectTerminalRestored(session);
}

// kolmmesh writes its scene into a FIFO that nobody reads: the write waits
// once the FIFO is full, until the break.
TEST_F(AtTerminal, KolmmeshBreaksOffAWriteToAFullFifo) {
  ASSERT_EQ(mkfifo((dir / "full.asc").c_str(), 0644), 0);
  TerminalSession session("kolmmesh", {"in.klm", "full.asc", "319", "199", "2", "2"}, dir.path());
  ASSERT_TRUE(session.WaitForText("[y/n]"));
  session.Press("y");
  // The counts show once the scene is being written.
  ASSERT_TRUE(session.WaitForText("Vertex")) << session.ScreenText();
  ASSERT_TRUE(session.WaitUntilToolWaits()) << session.ScreenText();
  session.Press("C-c");
  ASSERT_EQ(session.WaitForExit(), 255) << session.ScreenText();
  EXPECT_EQ(session.Row(0), "^C");
  EXPECT_EQ(session.Row(1), "");
  ExpectTerminalRestored(session);
}


// The names in the folder that a whole-or-nothing output waits under.
std::vector<std::string> TemporariesIn(const std::string& dir) {
  std::vector<std::string> names;
  for (const std::string& name : FilesIn(dir))
    if (name.rfind(".kolm", 0) == 0) names.push_back(name);
  return names;
}

// A mosaic whose source is a FIFO: GDAL waits in the source's open, or in
// its read when a writer sends nothing, and opens it again after an
// interruption. Ctrl-C ends each tool at once all the same, and nothing is
// written.
TEST_F(AtTerminal, BreakEndsTheWaitForAMosaicsFifoSource) {
  ASSERT_EQ(mkfifo((dir / "src.tif").c_str(), 0644), 0);
  WriteFileBytes(dir / "fifo.vrt",
                 "<VRTDataset rasterXSize=\"64\" rasterYSize=\"64\">\n"
                 "  <VRTRasterBand dataType=\"Byte\" band=\"1\">\n"
                 "    <SimpleSource>\n"
                 "      <SourceFilename relativeToVRT=\"1\">src.tif</SourceFilename>\n"
                 "      <SourceBand>1</SourceBand>\n"
                 "    </SimpleSource>\n"
                 "  </VRTRasterBand>\n"
                 "</VRTDataset>\n");
  const struct {
    const char* tool;
    std::vector<std::string> args;
    const char* output;
  } runs[] = {
      {"kolmview", {"fifo.vrt", "o.png", "gray", "1"}, "o.png"},
      {"kolmexport", {"fifo.vrt", "o.stl", "stlb"}, "o.stl"},
      {"kolmerode", {"fifo.vrt", "o.tif"}, "o.tif"},
  };
  for (const bool silent_writer : {false, true}) {
    for (const auto& run : runs) {
      const int writer = silent_writer ? open((dir / "src.tif").c_str(), O_RDWR | O_CLOEXEC) : -1;
      TerminalSession session(run.tool, run.args, dir.path());
      ASSERT_TRUE(session.WaitUntilToolWaits()) << run.tool << "\n" << session.ScreenText();
      session.Press("C-c");
      ASSERT_EQ(session.WaitForExit(std::chrono::seconds(10)), 255)
          << run.tool << (silent_writer ? " in the read" : " in the open") << "\n" << session.ScreenText();
      EXPECT_NE(session.Row(0).find("^C"), std::string::npos) << run.tool << "\n" << session.ScreenText();
      EXPECT_FALSE(PathExists(dir / run.output)) << run.tool;
      EXPECT_EQ(TemporariesIn(dir.path()), std::vector<std::string>{}) << run.tool;
      ExpectTerminalRestored(session);
      if (writer >= 0) close(writer);
    }
  }
}

// Whether every thread of the process but its first, the one that waits on
// the user's behalf, blocks the signal.
bool OtherThreadsBlock(long pid, int signal_number, std::string& masks) {
  bool all = true;
  for (const std::string& task : FilesIn("/proc/" + std::to_string(pid) + "/task")) {
    if (task == std::to_string(pid)) continue;
    const std::string status = ReadFileBytes("/proc/" + std::to_string(pid) + "/task/" + task + "/status");
    const size_t at = status.find("SigBlk:");
    const uint64_t blocked = at == std::string::npos ? 0 : std::stoull(status.substr(at + 7), nullptr, 16);
    masks += task + ":" + std::to_string(blocked) + " ";
    all = all && (blocked >> (signal_number - 1) & 1) != 0;
  }
  return all;
}

// An EXR into a FIFO that nobody reads: the map is finished in a temporary
// file and the copy into the FIFO waits for a reader, while OpenEXR's
// threads wait for work. Those threads leave Ctrl-C and the termination
// signals to the waiting thread, so the break ends the wait, and the
// temporary file goes with it.
TEST_F(AtTerminal, BreakEndsTheWaitOfAnExrForItsReader) {
  ASSERT_EQ(RunTool("kolmworld", {"--size", "257x257", "m.png"}, dir.path()).exit_code, 0);
  ASSERT_EQ(mkfifo((dir / "f.exr").c_str(), 0644), 0);
  const struct {
    const char* tool;
    std::vector<std::string> args;
  } runs[] = {
      {"kolmworld", {"--size", "1025x1025", "--threads", "4", "f.exr"}},
      {"kolmerode", {"--threads", "4", "m.png", "f.exr"}},
  };
  for (const auto& run : runs) {
    TerminalSession session(run.tool, run.args, dir.path());
    ASSERT_TRUE(session.WaitForText("[y/n]")) << session.ScreenText();
    session.Press("y");
    // The temporary file is whole once the open of the FIFO waits.
    bool waiting = false;
    for (int tries = 0; tries < 500 && !waiting; ++tries) {
      const long pid = session.ToolPid();
      waiting = pid > 0 && ReadFileBytes("/proc/" + std::to_string(pid) + "/wchan") == "wait_for_partner";
      if (!waiting) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_TRUE(waiting) << run.tool << "\n" << session.ScreenText();
    const long pid = session.ToolPid();
    ASSERT_GT(FilesIn("/proc/" + std::to_string(pid) + "/task").size(), 1u) << run.tool;
    for (const int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGTSTP}) {
      std::string masks;
      EXPECT_TRUE(OtherThreadsBlock(pid, signal_number, masks)) << run.tool << " " << signal_number << ": " << masks;
    }
    session.Press("C-c");
    ASSERT_EQ(session.WaitForExit(std::chrono::seconds(10)), 255) << run.tool << "\n" << session.ScreenText();
    EXPECT_NE(session.ScreenText().find("^C"), std::string::npos) << session.ScreenText();
    EXPECT_EQ(TemporariesIn(dir.path()), std::vector<std::string>{}) << run.tool;
    ExpectTerminalRestored(session);
  }
}

// Ctrl-C while kolmexport prepares a large export: the tool ends at its
// next step, before its export's child is started, and leaves nothing, not
// once the child has done the whole export.
TEST_F(AtTerminal, KolmexportActsOnABreakBeforeItsExport) {
  ASSERT_EQ(RunTool("kolmworld", {"--size", "2049x2049", "--depth", "32f", "m.tif"}, dir.path()).exit_code, 0);
  TerminalSession session("kolmexport", {"m.tif", "o.glb", "glb2", "--texture", "relief"}, dir.path());
  // The temporary folder comes once the mesh and its picture are made.
  bool prepared = false;
  for (int tries = 0; tries < 3000 && !prepared; ++tries) {
    prepared = !TemporariesIn(dir.path()).empty();
    if (!prepared) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_TRUE(prepared) << session.ScreenText();
  session.Press("C-c");
  // The export itself takes longer than this.
  EXPECT_EQ(session.WaitForExit(std::chrono::seconds(4)), 255) << session.ScreenText();
  ASSERT_GE(session.WaitForExit(), 0);
  EXPECT_NE(session.Row(0).find("^C"), std::string::npos) << session.ScreenText();
  EXPECT_FALSE(PathExists(dir / "o.glb"));
  EXPECT_EQ(TemporariesIn(dir.path()), std::vector<std::string>{});
  ExpectTerminalRestored(session);
}

// Ctrl-C while the tiles of a block are made and exported side by side:
// the tool ends with "^C", the children of the exports under way with it,
// and the folder the run made goes with the tiles it put there.
TEST_F(AtTerminal, KolmexportBreaksOffABlockOfTiles) {
  ASSERT_EQ(RunTool("kolmworld", {"--size", "1025x1025", "--depth", "16", "m.tif"}, dir.path()).exit_code, 0);
  TerminalSession session("kolmexport", {"m.tif", "tiles", "glb2", "--tile-size", "64", "--tiles", "0..15,0..15",
                                         "--threads", "2"},
                          dir.path());
  bool placed = false;
  for (int tries = 0; tries < 3000 && !placed; ++tries) {
    placed = PathExists(dir / "tiles/tile_0_0.glb");
    if (!placed) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ASSERT_TRUE(placed) << session.ScreenText();
  session.Press("C-c");
  ASSERT_EQ(session.WaitForExit(std::chrono::seconds(10)), 255) << session.ScreenText();
  EXPECT_NE(session.ScreenText().find("^C"), std::string::npos) << session.ScreenText();
  EXPECT_FALSE(PathExists(dir / "tiles"));
  EXPECT_EQ(TemporariesIn(dir.path()), std::vector<std::string>{});
  ExpectTerminalRestored(session);
}

}  // namespace
