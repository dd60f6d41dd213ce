// The run of a tool as a process: its start, the break request, its end
// with an exit code, and the runtime-failure line.
#ifndef KOLM_KIT_RUNTIME_H_
#define KOLM_KIT_RUNTIME_H_

#include <cstdint>

#include "kit/break_request.h"

enum : uint8_t {
  kExitNormal = 0,
  kExitFailure = 1,  // the usage text, and every Fatal
  kExitBreak = 255,  // Ctrl-C, SIGTERM or SIGHUP
};

enum : uint8_t {
  kRuntimeDivision = 200,
  kRuntimeOutOfMemory = 203,
};

// Installs the signal handling, sets up the console and splits the command
// line. All other state already starts at zero, FileOpenMode at 2.
void StartTool(int argc, char** argv);

// After StartTool, for a tool that reports a failed allocation itself
// (std::bad_alloc) and whose workers allocate once and keep it: no new
// handler, on any thread, and one malloc arena, since an arena a thread
// would reserve 64 MiB of address space each, which a limited one
// (ulimit -v) lacks.
void UseWorkerMemory();

// With the break request set: drops the typed-ahead keys, writes "^C" and a
// line end, and ends the tool with exit code 255.
void CheckBreak();

// Brings the console up to date, makes the last break check, restores the
// terminal and exits.
[[noreturn]] void EndTool(uint8_t exit_code);

// "Runtime error NNN at SSSS:OOOO." on standard output, exit code number.
// Safe to call from a signal handler.
[[noreturn]] void RuntimeFailure(uint8_t number, uintptr_t place);

#endif  // KOLM_KIT_RUNTIME_H_
