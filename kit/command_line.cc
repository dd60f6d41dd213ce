/*
 * Turns argv into arguments in two ways. SetCommandLine joins and splits it again into one shared
 * list, which ArgumentCount and ArgumentText read, so it must run before them. ShellArguments
 * copies argv and leaves that list alone.
 */
#include "kit/command_line.h"

namespace {

std::vector<std::string> arguments;

// Without the cast, bytes from 128 up would be negative where char is signed and would count as
// separators.
bool IsSeparator(char c) { return static_cast<unsigned char>(c) <= 32; }

char LowerCase(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

std::vector<std::string> SplitCommandTail(std::string_view tail) {
  std::vector<std::string> result;
  size_t i = 0;
  while (i < tail.size()) {
    while (i < tail.size() && IsSeparator(tail[i])) ++i;
    const size_t start = i;
    while (i < tail.size() && !IsSeparator(tail[i])) ++i;
    if (i > start) result.emplace_back(tail.substr(start, i - start));
  }
  return result;
}

void SetCommandLine(int argc, char** argv) {
  std::string tail;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) tail += ' ';
    tail += argv[i];
  }
  arguments = SplitCommandTail(tail);
  // Keeps the count within the 16 bits that ArgumentCount returns.
  if (arguments.size() > UINT16_MAX) arguments.resize(UINT16_MAX);
}

std::vector<std::string> ShellArguments(int argc, char** argv) {
  if (argc < 1) return {};
  return std::vector<std::string>(argv + 1, argv + argc);
}

uint16_t ArgumentCount() { return static_cast<uint16_t>(arguments.size()); }

std::string ArgumentText(uint16_t n) {
  if (n == 0 || n > arguments.size()) return {};
  return arguments[n - 1];
}

bool SameLetters(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (LowerCase(a[i]) != LowerCase(b[i])) return false;
  return true;
}
