// The file guard: a tool's input is opened read only, and an existing
// output is emptied only after the user has said yes.
#ifndef KOLM_KIT_GUARD_H_
#define KOLM_KIT_GUARD_H_

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "kit/files.h"

// Whether the name can be opened as a file for reading. A file that exists
// but cannot be read also counts, so that nothing is emptied unasked.
// Leaves FileOpenMode as it was and no I/O error pending.
[[nodiscard]] bool FileExists(const std::string& name);

// Asks on the console whether the existing file may be overwritten, until
// the answer is y, Y, n or N; the end of standard input is no.
[[nodiscard]] bool AskOverwrite(const std::string& name);

// Opens the existing input read only; a failure ends the tool with "Error
// opening input file!".
void OpenInput(BlockFile& input, const std::string& name);

// The file guard of an output: when the named file exists, AskOverwrite, and
// a no ends the tool with the empty message before the file is touched.
void GuardOutput(const std::string& name);

// The file guard of each output in turn; one that may not be replaced
// (MayReplace) ends the tool with "Error opening output file!".
void GuardOutputs(const std::vector<std::string>& names);

// The same for the output of a tool that reads input first. Returns whether
// the output is the open input under some name (a link, another path): that
// file must be emptied only once it has been read, so here only its write
// access is checked, and a read-only one ends the tool with "Error opening
// output file!".
[[nodiscard]] bool GuardOutput(const std::string& name, const BlockFile& input);

// Creates the output, emptying a file that exists, or ends the tool with
// "Error opening output file!".
void CreateOutput(BlockFile& output, const std::string& name);
void CreateOutput(TextFile& output, const std::string& name);

// The files of a tool that reads its whole input before it writes its
// output. An output that is the input under some name is created only once
// the input has been read.
template <class Output>  // BlockFile or TextFile
struct ToolFiles {
  BlockFile input;
  Output output;
  std::string output_name;
  bool output_is_input = false;
};

// OpenInput, GuardOutput, and CreateOutput unless the output is the input.
template <class Output>
void OpenFiles(ToolFiles<Output>& files, const std::string& input_name,
               const std::string& output_name);

// Reads count bytes of the input into buffer, or ends the tool with
// message; then creates an output that is the input.
template <class Output>
void ReadInput(ToolFiles<Output>& files, void* buffer, size_t count, std::string_view message);

#endif  // KOLM_KIT_GUARD_H_
