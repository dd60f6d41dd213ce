// The two early ends of a tool's run, both with exit code 1: the usage text
// for too few arguments, and Fatal with a message on a cleared screen.
#ifndef KOLM_KIT_FATAL_H_
#define KOLM_KIT_FATAL_H_

#include <cstdint>
#include <span>
#include <string_view>

#include "kit/long_options.h"

// The banner and usage lines, each with a line end, under whatever is on the
// screen; exit code 1, or 0 for a usage text asked for (--help).
[[noreturn]] void ShowUsage(std::span<const std::string_view> lines, uint8_t exit_code = 1);

// The usage text when the command line asks for it (--help ends with 0,
// missing names with 1); nothing otherwise.
void ShowUsageIfAsked(UsageAsked asked, std::span<const std::string_view> lines);

// Cleared text screen, the message and a line end, exit code 1. While an I/O
// error is pending the message is not shown.
[[noreturn]] void Fatal(std::string_view message);

// Takes the pending I/O error; when there was one, ends the tool with
// Fatal(message).
void FatalOnIoError(std::string_view message);

#endif  // KOLM_KIT_FATAL_H_
