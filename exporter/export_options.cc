#include "exporter/export_options.h"

#include <charconv>
#include <cmath>

namespace {

bool ReadNumber(std::string_view text, float& value) {
  if (text.empty()) return false;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size() && std::isfinite(value);
}

bool ReadScale(std::string_view text, float (&scale)[3]) {
  for (int axis = 0; axis < 3; ++axis) {
    const size_t comma = axis < 2 ? text.find(',') : text.size();
    if (comma == std::string_view::npos) return false;
    if (!ReadNumber(text.substr(0, comma), scale[axis]) || scale[axis] == 0) return false;
    text.remove_prefix(comma == text.size() ? comma : comma + 1);
  }
  return true;
}

// Each option's value, checked; false when it does not fit.
bool TakeValue(std::string_view name, std::string_view value, ExportOptions& options) {
  if (name == "--texture") {
    options.texture = value;
    return !value.empty();
  }
  if (name == "--solid") {
    options.solid = true;
    return ReadNumber(value, options.solid_depth) && options.solid_depth > 0;
  }
  if (name == "--scale") return ReadScale(value, options.scale);
  options.simplify = true;
  return ReadNumber(value, options.max_error) && options.max_error >= 0;
}

constexpr std::string_view kValueOptions[] = {"--texture", "--solid", "--scale", "--max-error"};

}  // namespace

bool IsHelpOption(std::string_view word) { return word == "--help"; }

ExportOptions ParseExportOptions(const std::vector<std::string>& words) {
  ExportOptions options;
  for (size_t i = 0; i < words.size(); ++i) {
    const std::string_view word = words[i];
    // --help has been answered before the options are read.
    if (word.empty() || word[0] != '-' || IsHelpOption(word)) continue;
    const size_t equals = word.find('=');
    const std::string_view name = word.substr(0, equals);
    bool known = false;
    for (const std::string_view option : kValueOptions) known = known || option == name;
    if (!known) {
      options.error = "Unknown option " + std::string(word) + "!";
      return options;
    }
    std::string_view value;
    if (equals != std::string_view::npos) {
      value = word.substr(equals + 1);
    } else if (i + 1 < words.size()) {
      value = words[++i];
    }
    if (!TakeValue(name, value, options)) {
      options.error = std::string(name) + " parameter error!";
      return options;
    }
  }
  return options;
}
