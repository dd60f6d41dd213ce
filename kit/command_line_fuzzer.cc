// Splitting a command tail: every argument is a non-empty run of characters
// above 32, and together they are the tail without its separators.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "kit/command_line.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view tail(reinterpret_cast<const char*>(data), size);
  std::string kept;
  size_t runs = 0;
  for (size_t i = 0; i < size; ++i) {
    const bool separator = data[i] <= 32;
    if (!separator) kept += tail[i];
    if (!separator && (i == 0 || data[i - 1] <= 32)) ++runs;
  }
  std::string joined;
  const std::vector<std::string> arguments = SplitCommandTail(tail);
  for (const std::string& argument : arguments) {
    if (argument.empty()) std::abort();
    for (char c : argument)
      if (static_cast<unsigned char>(c) <= 32) std::abort();
    joined += argument;
  }
  if (joined != kept || arguments.size() != runs) std::abort();
  return 0;
}
