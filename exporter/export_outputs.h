// The files of an export: the output's name, the name the export is
// written under and those of the files it adds beside the output, the checks
// that they may be replaced, the temporary folder they are written into,
// and their putting in place at the end.
#ifndef KOLM_EXPORTER_EXPORT_OUTPUTS_H_
#define KOLM_EXPORTER_EXPORT_OUTPUTS_H_

#include <filesystem>
#include <string>
#include <vector>

#include "exporter/export_formats.h"
#include "exporter/export_options.h"

// Where the export goes. Assimp's files go into temp_folder, though they
// name themselves as in the output's folder; all of them are put into place
// at the end.
struct ExportOutput {
  std::filesystem::path path;
  std::filesystem::path folder;
  std::filesystem::path temp_folder;
  // What Assimp writes the output as (ExportName), in temp_folder.
  std::string export_name;
  // The files that the export adds beside the output, by name in its
  // folder: the format's, and the copy of --texture's picture. Each is
  // guarded like the output before anything is written, and nothing else in
  // temp_folder may take a place.
  std::vector<std::string> side_files;
  // The copy of --texture's picture among side_files; empty for none.
  std::string texture_copy;
};

// Every name of the export of the output: the output's, the one Assimp
// writes it under, and those of the files beside it.
ExportOutput NameExport(const std::string& output_name, const ExportFormat& format, const ExportOptions& options);

// The name under which a side file is shown and put into place: beside the
// output, as the user named it.
std::string SidePath(const ExportOutput& output, const std::string& name);

// The output's name and those of the files beside it, as the user sees them.
std::vector<std::string> ExportPaths(const ExportOutput& output);

// Whether the output's folder takes the temporary folder beside it: the
// output has a file name, and its folder may be written, or is a block's
// folder that the run makes before the first tile.
bool FolderTakesExport(const ExportOutput& output, bool folder_to_come);

// The output is replaced only at the very end; what may be replaced is what
// the other tools could have emptied: a regular file that may be written,
// or a name that no file has. A name that no file can have, too long or
// under a file, is refused.
bool MayReplaceExport(const std::string& name);

// The temporary folder beside the output; false when it cannot be made.
bool MakeTempFolder(ExportOutput& output);
void RemoveTempFolder(ExportOutput& output);

// The copy of the picture, into the temporary folder with the export; true
// when there is none to make.
bool StageTexture(const std::string& texture, const ExportOutput& output);

// The written files into their places, those beside the output first, so
// that the output never names one that is not there yet; false when the
// temporary folder holds a file that the export may not put in place, or a
// move fails.
bool PutExportInPlace(const ExportOutput& output);

#endif  // KOLM_EXPORTER_EXPORT_OUTPUTS_H_
