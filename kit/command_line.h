// The command line. The three original tools take it as DOS did: argv[1..]
// joined with single blanks is the command tail, split into arguments at
// every run of characters with codes 32 or less, without quoting (a double
// quote is part of an argument). kolmview and kolmexport take argv as the
// shell gives it, each argument whole.
#ifndef KOLM_KIT_COMMAND_LINE_H_
#define KOLM_KIT_COMMAND_LINE_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

[[nodiscard]] std::vector<std::string> SplitCommandTail(std::string_view tail);

void SetCommandLine(int argc, char** argv);

// argv[1..] as the shell gave them: a name may hold blanks, and an empty
// argument is one.
[[nodiscard]] std::vector<std::string> ShellArguments(int argc, char** argv);

[[nodiscard]] uint16_t ArgumentCount();
// Argument n, counted from 1; the empty text when there are fewer than n.
[[nodiscard]] std::string ArgumentText(uint16_t n);

// Whether two words are the same but for the case of the letters A to Z, as
// the tools compare a word argument with the words they know.
[[nodiscard]] bool SameLetters(std::string_view a, std::string_view b);

#endif  // KOLM_KIT_COMMAND_LINE_H_
