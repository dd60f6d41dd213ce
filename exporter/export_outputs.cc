/*
 * Names an export's files, checks that they may be replaced, and moves the finished files from a
 * temporary folder to their places. NameExport fills the ExportOutput that most of the other
 * functions work from. MakeTempFolder must have set its temp_folder before StageTexture or
 * PutExportInPlace, which assert it; RemoveTempFolder clears it, after which the same output can
 * take a new folder.
 */
#include "exporter/export_outputs.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <cstdlib>
#include <system_error>

#include "exporter/format_features.h"
#include "kit/files.h"
#include "kit/output_file.h"

ExportOutput NameExport(const std::string& output_name, const ExportFormat& format, const ExportOptions& options) {
  ExportOutput output;
  output.path = output_name;
  output.folder = FolderOf(output_name);
  output.export_name = ExportName(output.path.filename().string(), format);
  output.side_files = SideFileNames(output.export_name, format);
  // The picture beside the output is copied there unless it is that file;
  // the relief picture is drawn there.
  if (!options.texture.empty() && format.texture == TexturePlace::kBeside) {
    const std::string copy = TextureSideFile(output.path.filename()).string();
    std::error_code error;
    // When no file has the copy's name yet, equivalent yields false and the copy is made. When
    // both names are one file, it stays out of side_files, so the user's picture is not replaced
    // by the export.
    if (options.relief || !std::filesystem::equivalent(options.texture, SidePath(output, copy), error)) {
      output.texture_copy = copy;
      output.side_files.push_back(copy);
    }
  }
  return output;
}

std::string SidePath(const ExportOutput& output, const std::string& name) {
  return (output.path.parent_path() / name).string();
}

std::vector<std::string> ExportPaths(const ExportOutput& output) {
  std::vector<std::string> paths = {output.path.string()};
  for (const std::string& name : output.side_files) paths.push_back(SidePath(output, name));
  return paths;
}

bool FolderTakesExport(const ExportOutput& output, bool folder_to_come) {
  return !output.path.filename().empty() && (folder_to_come || access(output.folder.c_str(), W_OK | X_OK) == 0);
}

bool MayReplaceExport(const std::string& name) {
  struct stat info;
  // Only ENOENT means a free name; any other failure of stat, such as ENOTDIR, refuses it.
  if (stat(name.c_str(), &info) != 0) return errno == ENOENT;
  return S_ISREG(info.st_mode) && CanWriteFile(name);
}

bool MakeTempFolder(ExportOutput& output) {
  assert(output.temp_folder.empty());
  // mkdtemp writes the final name over the Xs, so it needs a buffer that it may change.
  std::string pattern = (output.folder / ".kolmexport-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) return false;
  output.temp_folder = pattern;
  return true;
}

void RemoveTempFolder(ExportOutput& output) {
  if (output.temp_folder.empty()) return;
  std::error_code ignored;
  std::filesystem::remove_all(output.temp_folder, ignored);
  output.temp_folder.clear();
}

bool StageTexture(const std::string& texture, const ExportOutput& output) {
  assert(!output.temp_folder.empty());
  return output.texture_copy.empty() || WriteWholeFile((output.temp_folder / output.texture_copy).string(), texture);
}

bool PutExportInPlace(const ExportOutput& output) {
  assert(!output.temp_folder.empty());
  std::error_code error;
  // This check comes before the first move, so a stray name is refused while the output's folder
  // still holds its old files.
  for (const auto& entry : std::filesystem::directory_iterator(output.temp_folder, error)) {
    const std::string name = entry.path().filename().string();
    if (name != output.export_name &&
        std::find(output.side_files.begin(), output.side_files.end(), name) == output.side_files.end())
      return false;
  }
  // A folder that cannot be opened gives a loop without entries; only error tells it from an empty
  // one.
  if (error) return false;
  // A side file that the export did not write is skipped and is no failure.
  for (const std::string& name : output.side_files)
    if (std::filesystem::exists(output.temp_folder / name, error) &&
        !PutInPlace((output.temp_folder / name).string(), SidePath(output, name)))
      return false;
  return PutInPlace((output.temp_folder / output.export_name).string(), output.path.string());
}
