// The numbers of the new tools' GNU options: whole numbers in decimal
// digits alone, reals in decimal with an optional sign, fraction and
// exponent, each the whole text; and pairs of them around a separator
// ("WxH", "C,R", "LO..HI").
#ifndef KOLM_KIT_PARSE_NUMBER_H_
#define KOLM_KIT_PARSE_NUMBER_H_

#include <cstdint>
#include <string_view>

// A whole number from low to high.
bool ParseNumber(std::string_view text, uint64_t low, uint64_t high, uint64_t& value);
bool ParsePair(std::string_view text, std::string_view separator, uint64_t low, uint64_t high, uint64_t& first,
               uint64_t& second);

// A finite real number; a float's is read as a float, without a double's
// rounding first.
bool ParseReal(std::string_view text, double& value);
bool ParseReal(std::string_view text, float& value);
bool ParseRealPair(std::string_view text, std::string_view separator, double& first, double& second);

#endif  // KOLM_KIT_PARSE_NUMBER_H_
