/*
 * Ends a run early by writing to the console and handing an exit code to EndTool; Fatal switches
 * to text mode first, while ShowUsage leaves the screen as it is.
 */
#include "kit/fatal.h"

#include "kit/console.h"
#include "kit/files.h"
#include "kit/format.h"
#include "kit/plane.h"
#include "kit/runtime.h"

void ShowUsage(std::span<const std::string_view> lines, uint8_t exit_code) {
  for (const std::string_view line : lines) {
    WriteText(Console, line, 0);
    WriteLineEnd(Console);
  }
  EndTool(exit_code);
}

void Fatal(std::string_view message) {
  SetVideoMode(kTextMode);
  // A failure that a break caused, by ending a wait, ends as the break.
  CheckBreak();
  WriteText(Console, message, 0);
  WriteLineEnd(Console);
  EndTool(kExitFailure);
}

void FatalOnIoError(std::string_view message) {
  // Taking the error also clears it; left pending, it would keep Fatal's message from being
  // written.
  if (TakeIoError() != 0) Fatal(message);
}

void ShowUsageIfAsked(UsageAsked asked, std::span<const std::string_view> lines) {
  if (asked != UsageAsked::kNo) ShowUsage(lines, asked == UsageAsked::kHelp ? kExitNormal : kExitFailure);
}
