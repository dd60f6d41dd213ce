// KOLMEXPORT: reads an .ASC scene and writes its meshes in a format of
// today through Assimp.
#include <stdlib.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "exporter/asc_reader.h"
#include "exporter/assimp_scene.h"
#include "exporter/export_options.h"
#include "exporter/format_features.h"
#include "exporter/mesh_ops.h"
#include "kit/command_line.h"
#include "kit/console.h"
#include "kit/fatal.h"
#include "kit/files.h"
#include "kit/format.h"
#include "kit/guard.h"
#include "kit/runtime.h"

namespace {

constexpr int16_t kUsageColumns = 79;
constexpr size_t kReadBlockBytes = 64 * 1024;

// Where the export goes. Assimp writes into temp_folder, under the output's
// own name, so that the names of the files it adds beside it come out right;
// all of them are renamed into place.
struct Output {
  std::filesystem::path path;
  std::filesystem::path folder;
  std::filesystem::path temp_folder;
};

// The format ids, as few to a line as fit in kUsageColumns.
std::vector<std::string> FormatLines(const std::vector<std::string>& ids) {
  std::vector<std::string> lines;
  std::string line;
  for (const std::string& id : ids) {
    if (!line.empty() && line.size() + 1 + id.size() > kUsageColumns) {
      lines.push_back(line);
      line.clear();
    }
    line += line.empty() ? "  " + id : " " + id;
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

[[noreturn]] void ShowUsageWithFormats(const std::vector<std::string>& ids, uint8_t exit_code) {
  const std::vector<std::string> format_lines = FormatLines(ids);
  std::vector<std::string_view> lines = {
      "Kolm Exporter v1.0", "Written by the kolm authors", "", "",
      "Usage: KOLMEXPORT.EXE [infile] [outfile] [format] [option...]", "", "[format] is one of:",
  };
  lines.insert(lines.end(), format_lines.begin(), format_lines.end());
  lines.insert(lines.end(),
               {"", "[option] is any of:",
                "  --texture FILE     the PNG picture FILE as the colour of the surface",
                "  --solid DEPTH      a closed solid for printing: walls and a flat bottom",
                "                     DEPTH below the lowest point",
                "  --scale SX,SY,SZ   multiply the coordinates; one unit is one metre",
                "  --max-error E      simplify, no point of the grid more than E off in height",
                "  --help             this text", "", "Example: KOLMEXPORT.EXE surface1.asc surface1.glb glb2"});
  ShowUsage(lines, exit_code);
}

bool HelpAsked() {
  for (uint16_t n = 1; n <= ArgumentCount(); ++n)
    if (IsHelpOption(ArgumentText(n))) return true;
  return false;
}

// The export id that the word names, in any case.
std::string ParseParams(const std::vector<std::string>& format_ids, const std::string& word) {
  std::string format_id;
  for (const std::string& id : format_ids)
    if (SameLetters(word, id)) format_id = id;
  if (format_id.empty()) Fatal("[format] parameter error!");
  return format_id;
}

// The options after the three parameters, checked before any file is.
ExportOptions ParseOptions() {
  std::vector<std::string> words;
  for (uint16_t n = 4; n <= ArgumentCount(); ++n) words.push_back(ArgumentText(n));
  ExportOptions options = ParseExportOptions(words);
  if (!options.error.empty()) Fatal(options.error);
  return options;
}

// The whole picture, read before the output is asked about, so that a
// texture that cannot be had touches nothing; empty without a name.
std::string ReadTexture(const std::string& name) {
  std::string png;
  if (name.empty()) return png;
  BlockFile file;
  FileOpenMode = kOpenReadOnly;
  OpenFile(file, name);
  FileOpenMode = kOpenReadWrite;
  if (TakeIoError() != 0) Fatal("Error opening texture file!");
  bool failed = false;
  uint8_t block[kReadBlockBytes];
  for (;;) {
    size_t transferred = 0;
    BlockRead(file, block, sizeof block, &transferred);
    failed = TakeIoError() != 0;
    if (failed || transferred == 0) break;
    png.append(reinterpret_cast<const char*>(block), transferred);
  }
  CloseFile(file);
  if (TakeIoError() != 0 || failed || !IsPngData(png)) Fatal("Error reading texture file!");
  return png;
}

void RemoveTempFolder(Output& output) {
  if (output.temp_folder.empty()) return;
  std::error_code ignored;
  std::filesystem::remove_all(output.temp_folder, ignored);
  output.temp_folder.clear();
}

[[noreturn]] void FailAfterOpen(Output& output, std::string_view message) {
  RemoveTempFolder(output);
  Fatal(message);
}

// The output is replaced only by a rename at the very end; what may be
// replaced is what the other tools could have emptied: a regular file that
// may be written.
void CheckOutput(const std::string& name) {
  struct stat info;
  if (stat(name.c_str(), &info) != 0) {
    // A name that no file can have, too long or under a file, is refused
    // here like by the other tools, not only when the export is renamed.
    if (errno != ENOENT) Fatal("Error opening output file!");
    return;
  }
  if (!S_ISREG(info.st_mode) || !CanWriteFile(name)) Fatal("Error opening output file!");
}

// The output's folder without the "." steps and doubled slashes, which name
// the same folder: the temporary path inside it is longer than the output's
// own name and must still fit a path's limit whenever that name does.
std::filesystem::path FolderOf(const std::filesystem::path& output) {
  std::filesystem::path folder;
  for (const std::filesystem::path& part : output.parent_path())
    if (part != "." && !part.empty()) folder /= part;
  return folder.empty() ? "." : folder;
}

Output OpenFiles(BlockFile& input, const std::string& input_name, const std::string& output_name,
                 const std::string& texture_name, std::string& texture) {
  OpenInput(input, input_name);
  texture = ReadTexture(texture_name);
  // The output is replaced by a rename once the whole scene has been read,
  // so an output that names the input needs no care of its own.
  GuardOutput(output_name);
  CheckOutput(output_name);
  Output output;
  output.path = output_name;
  output.folder = FolderOf(output.path);
  std::string pattern = (output.folder / ".kolmexport-XXXXXX").string();
  if (output.path.filename().empty() || mkdtemp(pattern.data()) == nullptr)
    Fatal("Error opening output file!");
  output.temp_folder = pattern;
  return output;
}

AscScene ReadScene(BlockFile& input, Output& output) {
  AscScene scene;
  AscReader reader;
  StartAsc(reader, scene);
  uint8_t read_block[kReadBlockBytes];
  for (;;) {
    size_t transferred = 0;
    BlockRead(input, read_block, sizeof read_block, &transferred);
    if (TakeIoError() != 0) FailAfterOpen(output, "Error reading input file!");
    if (transferred == 0) break;
    if (!FeedAsc(reader, read_block, transferred)) FailAfterOpen(output, "Error reading input file!");
  }
  if (!FinishAsc(reader)) FailAfterOpen(output, "Error reading input file!");
  return scene;
}

void ReportSimplified(size_t before, size_t after) {
  WriteText(Console, "Simplifying Faces...", 0);
  WriteLineEnd(Console);
  WriteText(Console, "Faces ", 0);
  WriteNumber(Console, static_cast<int32_t>(before), 5);
  WriteText(Console, " before, ", 0);
  WriteNumber(Console, static_cast<int32_t>(after), 5);
  WriteText(Console, " after", 0);
  WriteLineEnd(Console);
}

// Texture coordinates, then what the options ask for: simplification and the
// solid in the scene's own units, the scale last.
void ShapeScene(AscScene& scene, const ExportOptions& options, Output& output) {
  FillTextureCoordinates(scene);
  if (options.solid || options.simplify) {
    HeightGrid grid;
    if (!FindHeightGrid(scene, grid))
      FailAfterOpen(output, options.solid ? "--solid needs a single height-field grid!"
                                          : "--max-error needs a single height-field grid!");
    AscMesh& mesh = scene.meshes[grid.mesh];
    std::vector<uint32_t> outline = GridOutline(grid);
    if (options.simplify) {
      const size_t before = mesh.faces.size();
      SimplifyGrid(mesh, grid, options.max_error, outline);
      ReportSimplified(before, mesh.faces.size());
    }
    if (options.solid) BuildSolid(mesh, outline, options.solid_depth);
    if (!AllFinite(scene)) FailAfterOpen(output, "--solid parameter error!");
  }
  ScaleScene(scene, options.scale);
  if (!AllFinite(scene)) FailAfterOpen(output, "--scale parameter error!");
}

// The copy of the picture beside the output, unless the picture is that very
// file already.
void StageTexture(const std::string& texture_name, const std::string& texture,
                  const std::filesystem::path& side_name, Output& output) {
  std::error_code error;
  if (std::filesystem::equivalent(texture_name, output.folder / side_name, error)) return;
  BlockFile copy;
  CreateFile(copy, (output.temp_folder / side_name).string());
  BlockWrite(copy, texture.data(), texture.size());
  CloseFile(copy);
  if (TakeIoError() != 0) FailAfterOpen(output, "Error writing output file!");
}

bool HasFaces(const AscScene& scene) {
  for (const AscMesh& mesh : scene.meshes)
    if (!mesh.faces.empty()) return true;
  return false;
}

void ExportScene(const AscScene& scene, const std::string& format_id, const ExportOptions& options,
                 const std::string& texture, Output& output) {
  // Assimp's formats need a surface; without one some would write an empty
  // file and some nothing.
  if (!HasFaces(scene)) FailAfterOpen(output, "Error writing output file!");
  const std::filesystem::path written = output.temp_folder / output.path.filename();
  {
    const std::unique_ptr<aiScene> assimp_scene =
        BuildScene(scene, IsYUpFormat(format_id), CarriesVertexNormals(format_id));
    DeclareMetres(*assimp_scene, format_id);
    const TexturePlace place = options.texture.empty() ? TexturePlace::kNone : TexturePlaceOf(format_id);
    const std::filesystem::path side_name = TextureSideFile(output.path.filename());
    AddTexture(*assimp_scene, place, texture, side_name.string());
    if (place == TexturePlace::kBeside) StageTexture(options.texture, texture, side_name, output);
    if (!ExportWithAssimp(*assimp_scene, format_id, written.string()))
      FailAfterOpen(output, "Error writing output file!");
  }
  if (BreakRequest) {
    RemoveTempFolder(output);
    CheckBreak();
  }
  // The files beside the output first, so that the output never names one
  // that is not there yet.
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(output.temp_folder, error)) {
    if (entry.path().filename() == written.filename()) continue;
    std::filesystem::rename(entry.path(), output.folder / entry.path().filename(), error);
    if (error) FailAfterOpen(output, "Error writing output file!");
  }
  if (error) FailAfterOpen(output, "Error writing output file!");
  std::filesystem::rename(written, output.path, error);
  if (error) FailAfterOpen(output, "Error writing output file!");
}

void CloseFiles(BlockFile& input, Output& output) {
  CloseFile(input);
  DropIoError();
  RemoveTempFolder(output);
}

}  // namespace

int main(int argc, char** argv) {
  StartTool(argc, argv);
  const std::vector<std::string> format_ids = ExportFormatIds();
  if (HelpAsked()) ShowUsageWithFormats(format_ids, kExitNormal);
  if (ArgumentCount() < 3) ShowUsageWithFormats(format_ids, kExitFailure);
  const std::string format_id = ParseParams(format_ids, ArgumentText(3));
  const ExportOptions options = ParseOptions();
  BlockFile input;
  std::string texture;
  Output output = OpenFiles(input, ArgumentText(1), ArgumentText(2), options.texture, texture);
  AscScene scene = ReadScene(input, output);
  ShapeScene(scene, options, output);
  ExportScene(scene, format_id, options, texture, output);
  CloseFiles(input, output);
  EndTool(kExitNormal);
}
