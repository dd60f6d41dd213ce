#include "tools/kolmexport/export_command.h"

#include <algorithm>
#include <cstdint>

#include "exporter/map_export.h"
#include "kit/command_line.h"

namespace {

// The format whose id the word names, in any case; null for none.
const ExportFormat* FormatNamed(const std::vector<const ExportFormat*>& formats, const std::string& word) {
  for (const ExportFormat* format : formats)
    if (SameLetters(word, format->id)) return format;
  return nullptr;
}

// What is wrong with the command, or empty.
std::string CommandProblem(const std::vector<std::string>& args, const std::vector<const ExportFormat*>& formats,
                           ExportCommand& command) {
  // An option among the three parameters would move a file's name into the
  // place of [format], and be refused for what it is not.
  for (size_t n = 0; n < 3; ++n)
    if (args[n].starts_with("--")) return "Options go after [infile] [outfile] [format]!";
  command.infile = args[0];
  command.outfile = args[1];
  command.format = FormatNamed(formats, args[2]);
  if (command.format == nullptr) return "[format] parameter error!";
  command.options = ParseExportOptions({args.begin() + 3, args.end()});
  const ExportOptions& options = command.options;
  if (!options.error.empty()) return options.error;
  if (!options.texture.empty() && command.format->texture == TexturePlace::kRefused)
    return std::string(command.format->id) + " cannot take a --texture!";
  command.map = FormatFromName(command.infile, command.map_format);
  if (!command.map)
    return options.map_option.empty() ? "" : options.map_option + " needs a map as [infile]!";
  if (const std::string_view problem = TileOptionsProblem(options); !problem.empty()) return std::string(problem);
  return std::string(UnitOptionsProblem(command.map_format, options));
}

}  // namespace

ExportCommand ReadExportCommand(const std::vector<std::string>& args, const std::vector<const ExportFormat*>& formats) {
  ExportCommand command;
  command.help = std::ranges::any_of(args, IsHelpOption);
  command.usage = !command.help && args.size() < 3;
  if (!command.help && !command.usage) command.error = CommandProblem(args, formats, command);
  return command;
}
