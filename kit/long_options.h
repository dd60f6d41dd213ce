// The messages of a getopt_long table's options, for the tools that read
// GNU options.
#ifndef KOLM_KIT_LONG_OPTIONS_H_
#define KOLM_KIT_LONG_OPTIONS_H_

#include <getopt.h>

#include <string>

// A value that is missing or not accepted ("[name] parameter error!"), and
// the word that getopt_long refused ('?') with optopt given, searched from
// optind as it was before the call: a value where the option takes none, a
// word that is no option's name or the beginning of several.
std::string OptionValueError(const struct option* options, int code);
std::string RefusedOption(const struct option* options, char* const* argv, int from, int optopt);

#endif  // KOLM_KIT_LONG_OPTIONS_H_
