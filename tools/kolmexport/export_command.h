// kolmexport's command line, [infile] [outfile] [format] [option...], read
// and checked before any file is looked at.
#ifndef KOLM_TOOLS_KOLMEXPORT_EXPORT_COMMAND_H_
#define KOLM_TOOLS_KOLMEXPORT_EXPORT_COMMAND_H_

#include <string>
#include <vector>

#include "exporter/export_formats.h"
#include "exporter/export_options.h"
#include "maps/map_file.h"

struct ExportCommand {
  bool help = false;   // --help: the usage text, exit code 0
  bool usage = false;  // fewer than the three parameters: the usage text, exit code 1
  std::string error;   // the line that refuses the command; empty when none does
  std::string infile, outfile;
  const ExportFormat* format = nullptr;
  ExportOptions options;
  bool map = false;  // [infile] is a map of map_format, else an .ASC scene
  MapFormat map_format = MapFormat::kKlm;
};

// The shell's arguments as kolmexport reads them, of the formats offered.
ExportCommand ReadExportCommand(const std::vector<std::string>& args, const std::vector<const ExportFormat*>& formats);

#endif  // KOLM_TOOLS_KOLMEXPORT_EXPORT_COMMAND_H_
