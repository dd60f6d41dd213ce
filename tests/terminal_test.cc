// The tools in a real terminal emulator: what the screen shows, the keys a
// user presses at the overwrite prompt, Ctrl-C and the terminal's mode after.
#include <signal.h>

#include <gtest/gtest.h>

#include "tests/terminal_session.h"
#include "tests/tool_runner.h"

namespace {

const char kPrompt[] = "File \"kolm1.klm\" already exist! Rewrite? [y/n] ";
const std::string kOldContent = "an earlier map";

class AtTerminal : public testing::Test {
 protected:
  void SetUp() override {
    if (!TerminalEmulatorAvailable()) GTEST_SKIP() << "tmux is not installed";
  }
  // The mode is as it was: canonical input, echo, and the cursor shown.
  void ExpectTerminalRestored(const TerminalSession& session) {
    const std::string modes = session.ModeAfter();
    EXPECT_NE(modes.find(" icanon"), std::string::npos) << modes;
    EXPECT_NE(modes.find(" echo "), std::string::npos) << modes;
    EXPECT_NE(modes.find(" icrnl"), std::string::npos) << modes;
    EXPECT_TRUE(session.CursorVisible());
  }
  ScratchDir dir;
};

class PromptAtTerminal : public AtTerminal {
 protected:
  void SetUp() override {
    AtTerminal::SetUp();
    WriteFileBytes(dir / "kolm1.klm", kOldContent);
  }
  bool Overwritten() { return ReadFileBytes(dir / "kolm1.klm") != kOldContent; }
};

struct KeyCase {
  std::vector<const char*> keys;  // by tmux's names
  int exit_code;
  std::vector<std::string> rows;  // the screen's first rows afterwards
};

class PromptKeys : public PromptAtTerminal, public testing::WithParamInterface<KeyCase> {};

TEST_P(PromptKeys, AnswerOrAskAgain) {
  const KeyCase& c = GetParam();
  TerminalSession session("kolmmake", {"kolm1.klm", "20", "6", "128"}, dir.path());
  ASSERT_TRUE(session.WaitForText("[y/n]"));
  for (size_t i = 0; i < c.keys.size(); ++i) {
    // Keys come one at a time, as typed: each answer's echo is awaited.
    if (i > 0) {
      ASSERT_TRUE(session.WaitForRowsContaining("[y/n]", 2)) << session.ScreenText();
    }
    session.Press(c.keys[i]);
  }
  ASSERT_EQ(session.WaitForExit(), c.exit_code);
  const std::vector<std::string> screen = session.Screen();
  for (size_t i = 0; i < c.rows.size(); ++i) EXPECT_EQ(screen[i], c.rows[i]) << "row " << i;
  EXPECT_EQ(Overwritten(), c.exit_code == 0);
  ExpectTerminalRestored(session);
}

const std::string kPromptLine = std::string(kPrompt).substr(0, sizeof kPrompt - 2);
const std::vector<std::string> kReport = {"Landscape Upper Limit: 128", "Landscape Lower Limit: 1"};
const std::vector<std::string> kCleared = {"", ""};

INSTANTIATE_TEST_SUITE_P(
    Keys, PromptKeys,
    testing::Values(
        // A yes clears the screen for the report.
        KeyCase{{"y"}, 0, kReport}, KeyCase{{"Y"}, 0, kReport},
        // A no ends through Fatal: a cleared screen with one empty line.
        KeyCase{{"n"}, 1, kCleared}, KeyCase{{"N"}, 1, kCleared},
        // Esc is echoed as the PC's picture of its code, then asked again.
        KeyCase{{"Escape", "n"}, 1, kCleared},
        // Enter returns to the start of the prompt line, which stays whole.
        KeyCase{{"Enter", "n"}, 1, kCleared},
        KeyCase{{"F1", "n"}, 1, kCleared},
        // Shift+F6 is 0 and then 89, Y; Alt+F7 is 0 and then 110, n.
        KeyCase{{"S-F6"}, 0, kReport}, KeyCase{{"M-F7"}, 1, kCleared}));

// What the prompt lines look like before the answer ends the run.
TEST_F(PromptAtTerminal, EachOtherKeyIsEchoedOnItsOwnPromptLine) {
  const struct {
    const char* key;
    std::vector<std::string> rows;
  } cases[] = {
      {"x", {kPrompt + std::string("x"), kPromptLine}},
      {"Escape", {kPrompt + std::string("←"), kPromptLine}},
      {"Enter", {kPromptLine, kPromptLine}},
      // F1 is 0, shown as a blank cell, and then 59, the character ";".
      {"F1", {kPromptLine, kPrompt + std::string(";"), kPromptLine}},
  };
  for (const auto& c : cases) {
    TerminalSession session("kolmmake", {"kolm1.klm", "20", "6", "128"}, dir.path());
    ASSERT_TRUE(session.WaitForText("[y/n]"));
    session.Press(c.key);
    EXPECT_TRUE(session.WaitForRows(c.rows)) << c.key << "\n" << session.ScreenText();
    session.Press("n");
    EXPECT_EQ(session.WaitForExit(), 1);
  }
}

TEST_F(PromptAtTerminal, CtrlCIsABreak) {
  TerminalSession session("kolmmake", {"kolm1.klm", "20", "6", "128"}, dir.path());
  ASSERT_TRUE(session.WaitForText("[y/n]"));
  session.Press("C-c");
  ASSERT_EQ(session.WaitForExit(), 255);
  EXPECT_EQ(session.Row(0), kPrompt + std::string("^C"));
  EXPECT_FALSE(Overwritten());
  ExpectTerminalRestored(session);
}

TEST_F(PromptAtTerminal, TerminationEndsAtOnce) {
  for (int signal_number : {SIGTERM, SIGHUP}) {
    TerminalSession session("kolmmake", {"kolm1.klm", "20", "6", "128"}, dir.path());
    ASSERT_TRUE(session.WaitForText("[y/n]"));
    session.Signal(signal_number);
    ASSERT_EQ(session.WaitForExit(), 255) << signal_number;
    EXPECT_EQ(session.Row(0), kPromptLine);
    EXPECT_EQ(session.Row(1), "");
    EXPECT_FALSE(Overwritten());
    ExpectTerminalRestored(session);
  }
}

TEST_F(AtTerminal, FatalStandsOnACleanedScreen) {
  TerminalSession session("kolmmake", {"kolm1.klm", "20", "abc", "128"}, dir.path(),
                          "earlier text\r\nmore\r\n");
  ASSERT_EQ(session.WaitForExit(), 1);
  const std::vector<std::string> screen = session.Screen();
  EXPECT_EQ(screen[0], "[random_seed] parameter error!");
  for (size_t i = 1; i < screen.size(); ++i) EXPECT_EQ(screen[i], "") << i;
  ExpectTerminalRestored(session);
}

TEST_F(AtTerminal, UsageIsWrittenUnderWhatWasThere) {
  TerminalSession session("kolmmake", {}, dir.path(), "earlier text\r\n");
  ASSERT_EQ(session.WaitForExit(), 1);
  const std::vector<std::string> screen = session.Screen();
  EXPECT_EQ(screen[0], "earlier text");
  EXPECT_EQ(screen[1].rfind("Kolm Generator", 0), 0u);
  EXPECT_EQ(screen[5], "Usage: KOLMMAKE.EXE [outfile] [roughness] [random_seed] [max_height]");
  EXPECT_EQ(screen[11], "Example: KOLMMAKE.EXE kolm1.klm 20 6 128");
  ExpectTerminalRestored(session);
}

TEST_F(AtTerminal, NormalEndShowsTheReport) {
  TerminalSession session("kolmmake", {"kolm1.klm", "20", "6", "128"}, dir.path(), "earlier\r\n");
  ASSERT_EQ(session.WaitForExit(), 0);
  EXPECT_EQ(session.Row(0), kReport[0]);
  EXPECT_EQ(session.Row(1), kReport[1]);
  EXPECT_EQ(session.Row(2), "");
  ExpectTerminalRestored(session);
}

}  // namespace
