/*
 * Checks both ways of reading the command line, and the word comparison. The splitting is tested
 * directly and again through SetCommandLine, whose stored list the later calls read.
 * ShellArguments gets similar argv arrays, to show that there blanks, quotes and empty arguments
 * survive.
 */
#include "kit/command_line.h"

#include <gtest/gtest.h>

namespace {

using Arguments = std::vector<std::string>;

TEST(SplitCommandTail, SeparatesAtRunsOfBlanksAndControls) {
  EXPECT_EQ(SplitCommandTail(" \t  \t"), Arguments{});
  EXPECT_EQ(SplitCommandTail("\ta  b "), (Arguments{"a", "b"}));
  // The literal is in two pieces because b is a hex digit and would otherwise join the \x1f
  // escape.
  EXPECT_EQ(SplitCommandTail("a\x01\x1f" "b\rc\nd"), (Arguments{"a", "b", "c", "d"}));
  EXPECT_EQ(SplitCommandTail(""), Arguments{});
}

TEST(SplitCommandTail, HasNoQuoting) {
  EXPECT_EQ(SplitCommandTail("\"my map\""), (Arguments{"\"my", "map\""}));
}

TEST(SplitCommandTail, KeepsBytesFrom128Up) {
  EXPECT_EQ(SplitCommandTail("k\xc3\xa4rtta \xff"), (Arguments{"k\xc3\xa4rtta", "\xff"}));
}

TEST(CommandLine, JoinsArgvWithBlanks) {
  // The joined tail is "my map  20": the first argument splits in two and the empty one vanishes,
  // which again makes three.
  char program[] = "kolmmake", first[] = "my map", second[] = "", third[] = "20";
  char* argv[] = {program, first, second, third, nullptr};
  SetCommandLine(4, argv);
  EXPECT_EQ(ArgumentCount(), 3);
  EXPECT_EQ(ArgumentText(1), "my");
  EXPECT_EQ(ArgumentText(2), "map");
  EXPECT_EQ(ArgumentText(3), "20");
  EXPECT_EQ(ArgumentText(4), "");
  EXPECT_EQ(ArgumentText(5), "");
  EXPECT_EQ(ArgumentText(0), "");
}

TEST(CommandLine, NamesAreNotCut) {
  std::string long_name(300, 'n');
  char program[] = "kolmmake";
  char* argv[] = {program, long_name.data(), nullptr};
  SetCommandLine(2, argv);
  EXPECT_EQ(ArgumentText(1), long_name);
}

TEST(ShellArguments, TakesEachArgumentWhole) {
  char program[] = "kolmexport", first[] = "my scene.asc", second[] = "", third[] = "\"stl\"\t";
  char* argv[] = {program, first, second, third, nullptr};
  EXPECT_EQ(ShellArguments(4, argv), (Arguments{"my scene.asc", "", "\"stl\"\t"}));
  EXPECT_EQ(ShellArguments(1, argv), Arguments{});
  EXPECT_EQ(ShellArguments(0, argv), Arguments{});
}

TEST(SameLetters, IgnoresTheCaseOfAsciiLettersOnly) {
  EXPECT_TRUE(SameLetters("GlB2", "glb2"));
  EXPECT_TRUE(SameLetters("", ""));
  EXPECT_FALSE(SameLetters("gray", "grey"));
  EXPECT_FALSE(SameLetters("gray", "gra"));
  EXPECT_FALSE(SameLetters("\xc4", "\xe4"));  // no case outside A to Z
  // These two codes are 32 apart, just like a capital and its small letter.
  EXPECT_FALSE(SameLetters("[", "{"));
}

}  // namespace
