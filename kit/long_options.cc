#include "kit/long_options.h"

#include <algorithm>
#include <climits>
#include <string_view>

std::string OptionValueError(const struct option* options, int code) {
  for (const struct option* entry = options; entry->name != nullptr; ++entry)
    if (entry->val == code) {
      std::string name = entry->name;
      std::replace(name.begin(), name.end(), '-', '_');
      return std::string("[").append(name).append("] parameter error!");
    }
  return "Parameter error!";
}

std::string RefusedOption(const struct option* options, char* const* argv, int from, int optopt) {
  // A long option's code: it was given a value.
  if (optopt > UCHAR_MAX) return OptionValueError(options, optopt);
  // getopt_long passes over the words that are no options and, in a word of
  // one-letter options, leaves optind on the word until its last letter.
  while (argv[from][0] != '-' || argv[from][1] == '\0') ++from;
  const std::string_view word = argv[from];
  const std::string_view name = word.substr(0, word.find('='));
  int matches = 0;
  if (name.size() > 2 && name.substr(0, 2) == "--")
    for (const struct option* entry = options; entry->name != nullptr; ++entry)
      if (std::string_view(entry->name).substr(0, name.size() - 2) == name.substr(2)) ++matches;
  return std::string(matches > 1 ? "Ambiguous option " : "Unknown option ").append(name).append("!");
}

GivenOptions ReadLongOptions(int argc, char** argv, const struct option* table, int help_code) {
  GivenOptions given;
  opterr = 0;
  // 0 starts getopt_long afresh, forgetting the rest of a word of letters
  // that an earlier reading stopped within.
  optind = 0;
  static const char kShortOptions[] = ":";
  for (;;) {
    int index = 0;
    const int from = std::max(optind, 1);
    const int code = getopt_long(argc, argv, kShortOptions, table, &index);
    if (code == -1) break;
    if (code == ':') {
      given.refused = OptionValueError(table, optopt);
      return given;
    }
    if (code == '?') {
      given.refused = RefusedOption(table, argv, from, optopt);
      return given;
    }
    if (code == help_code) {
      given.help = true;
      return given;
    }
    given.options.push_back({code, optarg != nullptr ? optarg : ""});
  }
  given.operands = optind;
  return given;
}

UsageAsked EndOfOptions(const GivenOptions& given, int argc, char** argv, int wanted, std::string_view too_many,
                        std::string& error) {
  if (given.help) return UsageAsked::kHelp;
  if (!given.refused.empty()) {
    error = given.refused;
  } else if (argc - given.operands < wanted) {
    return UsageAsked::kNamesMissing;
  } else if (argc - given.operands > wanted) {
    error = std::string(too_many).append(argv[given.operands + wanted]).append("!");
  }
  return UsageAsked::kNo;
}
