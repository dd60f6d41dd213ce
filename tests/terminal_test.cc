// The tools in a real terminal emulator: what the screen shows, the keys a
// user presses at the overwrite prompt, Ctrl-C and the terminal's mode after.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "tests/crc32.h"
#include "tests/terminal_session.h"
#include "tests/tool_runner.h"

namespace {

const char kPrompt[] = "File \"kolm1.klm\" already exist! Rewrite? [y/n] ";
const std::string kPromptLine = std::string(kPrompt).substr(0, sizeof kPrompt - 2);
const std::string kOldContent = "an earlier map";

// A run of each tool whose output is kolm1.klm and whose input, if any, is
// in.klm, a whole height map.
struct Tool {
  const char* name;
  std::vector<std::string> args;
};

const Tool kTools[] = {
    {"kolmmake", {"kolm1.klm", "20", "6", "128"}},
    {"kolmsoft", {"in.klm", "kolm1.klm"}},
    {"kolmmesh", {"in.klm", "kolm1.klm", "319", "199", "10", "10"}},
    {"kolmview", {"in.klm", "kolm1.klm", "gray", "1"}},
};

std::string ToolName(const testing::TestParamInfo<Tool>& info) { return info.param.name; }

std::string HeightMap() {
  std::string map(64000, '\0');
  for (size_t i = 0; i < map.size(); ++i) map[i] = static_cast<char>((i * 7 + i / 320) % 251);
  return map;
}

class AtTerminal : public testing::Test {
 protected:
  void SetUp() override {
    if (!TerminalEmulatorAvailable()) GTEST_SKIP() << "tmux is not installed";
    WriteFileBytes(dir / "in.klm", HeightMap());
  }
  // The mode is as it was: canonical input, echo, CR read as a line end,
  // and the cursor shown.
  void ExpectTerminalRestored(const TerminalSession& session) {
    const std::string modes = session.ModeAfter();
    EXPECT_NE(modes.find(" icanon"), std::string::npos) << modes;
    EXPECT_NE(modes.find(" echo "), std::string::npos) << modes;
    EXPECT_NE(modes.find(" icrnl"), std::string::npos) << modes;
    EXPECT_TRUE(session.CursorVisible());
  }
  ScratchDir dir;
};

class PromptAtTerminal : public AtTerminal, public testing::WithParamInterface<Tool> {
 protected:
  void SetUp() override {
    AtTerminal::SetUp();
    WriteFileBytes(dir / "kolm1.klm", kOldContent);
  }
  TerminalSession Start() { return TerminalSession(GetParam().name, GetParam().args, dir.path()); }
  bool Overwritten() { return ReadFileBytes(dir / "kolm1.klm") != kOldContent; }
};

INSTANTIATE_TEST_SUITE_P(Tools, PromptAtTerminal, testing::ValuesIn(kTools), ToolName);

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
    WriteFileBytes(dir / "kolm1.klm", kOldContent);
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
      {"x", {kPrompt + std::string("x"), kPromptLine}},
      {"Escape", {kPrompt + std::string("←"), kPromptLine}},
      // Enter returns to the start of the prompt line, which stays whole.
      {"Enter", {kPromptLine, kPromptLine}},
      // F1 is 0, shown as a blank cell, and then 59, the character ";".
      {"F1", {kPromptLine, kPrompt + std::string(";"), kPromptLine}},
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
  EXPECT_EQ(session.Row(0), kPrompt + std::string("^C"));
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
    EXPECT_EQ(session.Row(0), kPromptLine);
    EXPECT_EQ(session.Row(1), "");
    EXPECT_FALSE(Overwritten());
    ExpectTerminalRestored(session);
  }
}

struct FrameCase {
  Tool run;
  std::string first_row;  // of the usage text, or Fatal's message
};

class FrameAtTerminal : public AtTerminal, public testing::WithParamInterface<FrameCase> {};

TEST_P(FrameAtTerminal, UsageIsWrittenUnderWhatWasThere) {
  TerminalSession session(GetParam().run.name, {}, dir.path(), "earlier text\r\n");
  ASSERT_EQ(session.WaitForExit(), 1);
  EXPECT_EQ(session.Row(0), "earlier text");
  EXPECT_EQ(session.Row(1).rfind(GetParam().first_row, 0), 0u) << session.ScreenText();
  ExpectTerminalRestored(session);
}

INSTANTIATE_TEST_SUITE_P(Tools, FrameAtTerminal,
                         testing::Values(FrameCase{{"kolmmake", {}}, "Kolm Generator"},
                                         FrameCase{{"kolmsoft", {}}, "Kolm Smoother v1.0"},
                                         FrameCase{{"kolmmesh", {}},
                                                   "Kolm TO .ASC-Format Converter v1.0"},
                                         FrameCase{{"kolmview", {}}, "Kolm Viewer v1.0"},
                                         FrameCase{{"kolmexport", {}}, "Kolm Exporter v1.0"}),
                         [](const testing::TestParamInfo<FrameCase>& info) {
                           return std::string(info.param.run.name);
                         });

class FatalAtTerminal : public AtTerminal, public testing::WithParamInterface<FrameCase> {};

TEST_P(FatalAtTerminal, StandsAloneOnAClearedScreen) {
  TerminalSession session(GetParam().run.name, GetParam().run.args, dir.path(),
                          "earlier text\r\nmore\r\n");
  ASSERT_EQ(session.WaitForExit(), 1);
  const std::vector<std::string> screen = session.Screen();
  EXPECT_EQ(screen[0], GetParam().first_row);
  for (size_t i = 1; i < screen.size(); ++i) EXPECT_EQ(screen[i], "") << i;
  ExpectTerminalRestored(session);
}

INSTANTIATE_TEST_SUITE_P(
    Tools, FatalAtTerminal,
    testing::Values(
        FrameCase{{"kolmmake", {"kolm1.klm", "20", "abc", "128"}}, "[random_seed] parameter error!"},
        FrameCase{{"kolmsoft", {"missing.klm", "kolm1.klm"}}, "Error opening input file!"},
        FrameCase{{"kolmmesh", {"in.klm", "kolm1.klm", "319", "199", "1", "10"}},
                  "[StepX] parameter error!"},
        FrameCase{{"kolmview", {"in.klm", "kolm1.png", "relief", "1"}}, "[style] parameter error!"},
        FrameCase{{"kolmexport", {"in.asc", "out.obj", "nosuch"}}, "[format] parameter error!"}),
    [](const testing::TestParamInfo<FrameCase>& info) {
      return std::string(info.param.run.name);
    });

TEST_F(AtTerminal, KolmmakeShowsItsReportOnAClearedScreen) {
  TerminalSession session("kolmmake", {"kolm1.klm", "20", "6", "128"}, dir.path(), "earlier\r\n");
  ASSERT_EQ(session.WaitForExit(), 0);
  EXPECT_EQ(session.Row(0), "Landscape Upper Limit: 128");
  EXPECT_EQ(session.Row(1), "Landscape Lower Limit: 1");
  EXPECT_EQ(session.Row(2), "");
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

// A FIFO as the input holds the tool in its read until the test feeds it, so
// that Ctrl-C can come during the run.
class BreakDuringARun : public AtTerminal {
 protected:
  void SetUp() override {
    AtTerminal::SetUp();
    ASSERT_EQ(mkfifo((dir / "fifo.klm").c_str(), 0644), 0);
    // Open for reading and writing, this end never waits for the tool.
    feed_ = open((dir / "fifo.klm").c_str(), O_RDWR);
    ASSERT_GE(feed_, 0);
  }
  void TearDown() override {
    if (feed_ >= 0) close(feed_);
  }
  // Waits until the tool has created its output, then presses Ctrl-C and
  // lets the map through.
  void BreakThenFeed(TerminalSession& session, const std::string& output) {
    ASSERT_TRUE(WaitForPath(dir / output));
    session.Press("C-c");
    // The terminal echoes the Ctrl-C as it sends the signal.
    ASSERT_TRUE(session.WaitForText("^C"));
    WriteAllTo(feed_, HeightMap());
  }
  int feed_ = -1;
};

TEST_F(BreakDuringARun, KolmsoftStillSavesTheMapWhole) {
  TerminalSession session("kolmsoft", {"fifo.klm", "kolm2.klm"}, dir.path());
  BreakThenFeed(session, "kolm2.klm");
  ASSERT_EQ(session.WaitForExit(), 255);
  // The break comes at the end, on the cleared text screen.
  EXPECT_EQ(session.Row(0), "^C");
  const std::string smoothed = ReadFileBytes(dir / "kolm2.klm");
  EXPECT_EQ(smoothed.size(), 64000u);
  // The same map through a run without a break.
  ASSERT_EQ(RunTool("kolmsoft", {"in.klm", "reference.klm"}, dir.path()).exit_code, 0);
  EXPECT_EQ(smoothed, ReadFileBytes(dir / "reference.klm"));
  ExpectTerminalRestored(session);
}

TEST_F(BreakDuringARun, KolmmeshStopsAtItsFirstCount) {
  TerminalSession session("kolmmesh", {"fifo.klm", "surface1.asc", "319", "199", "10", "10"},
                          dir.path());
  BreakThenFeed(session, "surface1.asc");
  ASSERT_EQ(session.WaitForExit(), 255);
  // The terminal itself echoes the Ctrl-C where the cursor stood; the tool
  // answers it after its first text.
  const std::string first_row = session.Row(0);
  const std::string expected = "Building Vertices... This may take a while...^C";
  ASSERT_GE(first_row.size(), expected.size());
  EXPECT_EQ(first_row.substr(first_row.size() - expected.size()), expected);
  EXPECT_EQ(session.Row(1), "");
  // The scene's text was still in its buffer: it is lost, as at any end
  // without a close.
  EXPECT_EQ(ReadFileBytes(dir / "surface1.asc"), "");
  ExpectTerminalRestored(session);
}

}  // namespace
