// A getopt_long table read off a command line, and the messages of its
// options, for the tools that read GNU options.
#ifndef KOLM_KIT_LONG_OPTIONS_H_
#define KOLM_KIT_LONG_OPTIONS_H_

#include <getopt.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// A value that is missing or not accepted ("[name] parameter error!"), and
// the word that getopt_long refused ('?') with optopt given, searched from
// optind as it was before the call: a value where the option takes none, a
// word that is no option's name or the beginning of several.
std::string OptionValueError(const struct option* options, int code);
std::string RefusedOption(const struct option* options, char* const* argv, int from, int optopt);

// An option as the command line gave it: its code and its value (empty
// when it takes none).
struct GivenOption {
  int code;
  std::string_view value;
};

// The options of a command line in the order given, up to the first word
// that the table refuses, whose message is then refused, or up to the help
// option; operands is the index in argv of the first word that is no
// option, getopt_long having moved those behind the options.
struct GivenOptions {
  std::vector<GivenOption> options;
  std::string refused;
  bool help = false;
  int operands = 0;
};

// Reads argv with the table (ended by a row of zeros), help_code being the
// help option's; the values point into argv.
GivenOptions ReadLongOptions(int argc, char** argv, const struct option* table, int help_code);

// What a command line asks for besides a run: the usage text by --help,
// which ends with 0, or because names are missing, which ends with 1.
enum class UsageAsked : uint8_t { kNo, kHelp, kNamesMissing };

// What the command line asks for once its options are taken: the usage by
// --help, or for fewer than `wanted` words after the options; for more,
// error becomes too_many, the first word too many and "!", as does the
// refused word's message.
UsageAsked EndOfOptions(const GivenOptions& given, int argc, char** argv, int wanted, std::string_view too_many,
                        std::string& error);

// A tool's command line read: its options, the usage text asked for, or the
// message of the first word that is no option, or a value that is not
// accepted.
template <class Options>
struct ReadCommand {
  Options options;
  UsageAsked usage = UsageAsked::kNo;
  std::string error;
};

#endif  // KOLM_KIT_LONG_OPTIONS_H_
