// A command line as a program's main gets it, for the tests of a tool's
// option parser.
#ifndef KOLM_TESTS_MAIN_ARGUMENTS_H_
#define KOLM_TESTS_MAIN_ARGUMENTS_H_

#include <string>
#include <utility>
#include <vector>

// The tool's name, then the words; argv points into them, ended by a null.
struct MainArguments {
  MainArguments(const char* tool, std::vector<std::string> rest) : words(std::move(rest)) {
    words.insert(words.begin(), tool);
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
  }
  MainArguments(const MainArguments&) = delete;
  MainArguments& operator=(const MainArguments&) = delete;
  int argc() const { return static_cast<int>(words.size()); }

  std::vector<std::string> words;
  std::vector<char*> argv;
};

#endif  // KOLM_TESTS_MAIN_ARGUMENTS_H_
