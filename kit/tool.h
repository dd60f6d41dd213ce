// The common frame of a tool's run: start, the break request, the end with
// its exit code, Fatal, the output-file guard and the runtime-failure line.
#ifndef KOLM_KIT_TOOL_H_
#define KOLM_KIT_TOOL_H_

#include <csignal>
#include <cstdint>
#include <string>
#include <string_view>

#include "kit/break_request.h"
#include "kit/files.h"

enum : uint8_t {
  kExitNormal = 0,
  kExitFailure = 1,  // the usage text, and every Fatal
  kExitBreak = 255,  // Ctrl-C, SIGTERM or SIGHUP
};

enum : uint8_t {
  kRuntimeDivision = 200,
  kRuntimeOutOfMemory = 203,
  kRuntimeBadRelease = 204,
  kRuntimeRealOverflow = 205,
  kRuntimeRealToInteger = 207,
};

// Installs the signal handling, sets up the console and splits the command
// line. All other state already starts at zero, FileOpenMode at 2.
void StartTool(int argc, char** argv);

// With the break request set: drops the typed-ahead keys, writes "^C" and a
// line end, and ends the tool with exit code 255.
void CheckBreak();

// Brings the console up to date, makes the last break check, restores the
// terminal and exits.
[[noreturn]] void EndTool(uint8_t exit_code);

// Cleared text screen, the message and a line end, exit code 1. While an I/O
// error is pending the message is not shown.
[[noreturn]] void Fatal(std::string_view message);

// Whether the name can be opened as a file for reading. A file that exists
// but cannot be read also counts, so that nothing is emptied unasked.
bool FileExists(const std::string& name);

// Asks on the console whether the existing file may be overwritten, until
// the answer is y, Y, n or N; the end of standard input is no.
bool AskOverwrite(const std::string& name);

// Opens the existing input read only; a failure ends the tool with "Error
// opening input file!".
void OpenInput(BlockFile& input, const std::string& name);

// The file guard of an output: when the named file exists, AskOverwrite, and
// a no ends the tool with the empty message before the file is touched.
// Returns whether the output is the open input under some name (a link,
// another path): that file must be emptied only once it has been read, so
// here only its write access is checked, and a read-only one ends the tool
// with "Error opening output file!". input may be null.
bool GuardOutput(const std::string& name, const BlockFile* input);

// Creates the output, emptying a file that exists, or ends the tool with
// "Error opening output file!".
void CreateOutput(BlockFile& output, const std::string& name);
void CreateOutput(TextFile& output, const std::string& name);

// "Runtime error NNN at SSSS:OOOO." on standard output, exit code number.
// Safe to call from a signal handler.
[[noreturn]] void RuntimeFailure(uint8_t number, uintptr_t place);

#endif  // KOLM_KIT_TOOL_H_
