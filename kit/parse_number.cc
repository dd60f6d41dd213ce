/*
 * Turns option text into numbers through std::from_chars, refusing a text unless the conversion
 * uses all of it; the pair functions split at the first separator and hand each half to the
 * single-number ones.
 */
#include "kit/parse_number.h"

#include <charconv>
#include <cmath>
#include <system_error>

bool ParseNumber(std::string_view text, uint64_t low, uint64_t high, uint64_t& value) {
  // The largest uint64_t has 20 digits, so a longer text is refused, leading zeros included.
  if (text.empty() || text.size() > 20) return false;
  const char* const end = text.data() + text.size();
  if (text[0] < '0' || text[0] > '9') return false;
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  // The range is checked after value is stored: "1" against a low of 2 gives false but leaves
  // value at 1.
  return error == std::errc() && stop == end && value >= low && value <= high;
}

bool ParsePair(std::string_view text, std::string_view separator, uint64_t low, uint64_t high,
               uint64_t& first, uint64_t& second) {
  const size_t at = text.find(separator);
  return at != std::string_view::npos &&
         ParseNumber(text.substr(0, at), low, high, first) &&
         ParseNumber(text.substr(at + separator.size()), low, high, second);
}

namespace {

template <typename Real>
bool ParseFinite(std::string_view text, Real& value) {
  if (text.empty()) return false;
  const char* const end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value, std::chars_format::general);
  // from_chars reads "inf" and "nan" without an error, so isfinite is what refuses them.
  return error == std::errc() && stop == end && std::isfinite(value);
}

}  // namespace

bool ParseReal(std::string_view text, double& value) { return text.size() <= 64 && ParseFinite(text, value); }

bool ParseReal(std::string_view text, float& value) { return ParseFinite(text, value); }

bool ParseRealPair(std::string_view text, std::string_view separator, double& first, double& second) {
  const size_t at = text.find(separator);
  return at != std::string_view::npos && ParseReal(text.substr(0, at), first) &&
         ParseReal(text.substr(at + separator.size()), second);
}

