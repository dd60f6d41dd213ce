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
#include "kit/files.h"
#include "kit/format.h"
#include "kit/tool.h"

namespace {

constexpr int16_t kUsageColumns = 79;
constexpr size_t kReadBlockBytes = 64 * 1024;

std::vector<std::string> format_ids;
std::string format_id;
ExportOptions options;
std::string texture_bytes;
BlockFile input;
std::filesystem::path output_path;
std::filesystem::path output_folder;
// Assimp writes here, under the output's own name, so that the names of the
// files it adds beside it come out right; all of them are renamed into place.
std::filesystem::path temp_folder;
AscReader reader;
AscScene scene;
uint8_t read_block[kReadBlockBytes];

void WriteLine(std::string_view text) {
  WriteText(Console, text, 0);
  WriteLineEnd(Console);
}

[[noreturn]] void ShowUsage(uint8_t exit_code) {
  WriteLine("Kolm Exporter v1.0");
  WriteLine("Written by the kolm authors");
  WriteLine("");
  WriteLine("");
  WriteLine("Usage: KOLMEXPORT.EXE [infile] [outfile] [format] [option...]");
  WriteLine("");
  WriteLine("[format] is one of:");
  std::string line;
  for (const std::string& id : format_ids) {
    if (!line.empty() && line.size() + 1 + id.size() > kUsageColumns) {
      WriteLine(line);
      line.clear();
    }
    line += line.empty() ? "  " + id : " " + id;
  }
  if (!line.empty()) WriteLine(line);
  WriteLine("");
  WriteLine("[option] is any of:");
  WriteLine("  --texture FILE     the PNG picture FILE as the colour of the surface");
  WriteLine("  --solid DEPTH      a closed solid for printing: walls and a flat bottom");
  WriteLine("                     DEPTH below the lowest point");
  WriteLine("  --scale SX,SY,SZ   multiply the coordinates; one unit is one metre");
  WriteLine("  --max-error E      simplify, no point of the grid more than E off in height");
  WriteLine("  --help             this text");
  WriteLine("");
  WriteLine("Example: KOLMEXPORT.EXE surface1.asc surface1.glb glb2");
  EndTool(exit_code);
}

bool SameLetters(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char ch) { return ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch + 32) : ch; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

void ParseParams(const std::string& text3) {
  for (const std::string& id : format_ids)
    if (SameLetters(text3, id)) format_id = id;
  if (format_id.empty()) Fatal("[format] parameter error!");
  std::vector<std::string> words;
  for (uint16_t n = 4; n <= ArgumentCount(); ++n) words.push_back(ArgumentText(n));
  options = ParseExportOptions(words);
  if (!options.error.empty()) Fatal(options.error);
}

bool HelpAsked() {
  for (uint16_t n = 1; n <= ArgumentCount(); ++n)
    if (IsHelpOption(ArgumentText(n))) return true;
  return false;
}

// The whole picture is read before the output is asked about, so that a
// texture that cannot be had touches nothing.
void ReadTexture() {
  if (options.texture.empty()) return;
  BlockFile file;
  FileOpenMode = kOpenReadOnly;
  OpenFile(file, options.texture);
  FileOpenMode = kOpenReadWrite;
  if (TakeIoError() != 0) Fatal("Error opening texture file!");
  bool failed = false;
  for (;;) {
    size_t transferred = 0;
    BlockRead(file, read_block, sizeof read_block, &transferred);
    failed = TakeIoError() != 0;
    if (failed || transferred == 0) break;
    texture_bytes.append(reinterpret_cast<const char*>(read_block), transferred);
  }
  CloseFile(file);
  if (TakeIoError() != 0 || failed || !IsPngData(texture_bytes)) Fatal("Error reading texture file!");
}

void RemoveTempFolder() {
  if (temp_folder.empty()) return;
  std::error_code ignored;
  std::filesystem::remove_all(temp_folder, ignored);
  temp_folder.clear();
}

[[noreturn]] void FailAfterOpen(std::string_view message) {
  RemoveTempFolder();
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
  if (!S_ISREG(info.st_mode)) Fatal("Error opening output file!");
  BlockFile probe;
  FileOpenMode = kOpenWriteOnly;
  OpenFile(probe, name);
  FileOpenMode = kOpenReadWrite;
  if (TakeIoError() != 0) Fatal("Error opening output file!");
  CloseFile(probe);
  TakeIoError();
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

void OpenFiles(const std::string& input_name, const std::string& output_name) {
  OpenInput(input, input_name);
  ReadTexture();
  // The output is replaced by a rename once the whole scene has been read,
  // so an output that names the input needs no care of its own.
  GuardOutput(output_name, nullptr);
  CheckOutput(output_name);
  output_path = output_name;
  output_folder = FolderOf(output_path);
  std::string pattern = (output_folder / ".kolmexport-XXXXXX").string();
  if (output_path.filename().empty() || mkdtemp(pattern.data()) == nullptr)
    Fatal("Error opening output file!");
  temp_folder = pattern;
}

void ReadScene() {
  StartAsc(reader, scene);
  for (;;) {
    size_t transferred = 0;
    BlockRead(input, read_block, sizeof read_block, &transferred);
    if (TakeIoError() != 0) FailAfterOpen("Error reading input file!");
    if (transferred == 0) break;
    if (!FeedAsc(reader, read_block, transferred)) FailAfterOpen("Error reading input file!");
  }
  if (!FinishAsc(reader)) FailAfterOpen("Error reading input file!");
}

void ReportSimplified(size_t before, size_t after) {
  WriteLine("Simplifying Faces...");
  WriteText(Console, "Faces ", 0);
  WriteNumber(Console, static_cast<int32_t>(before), 5);
  WriteText(Console, " before, ", 0);
  WriteNumber(Console, static_cast<int32_t>(after), 5);
  WriteLine(" after");
}

// Texture coordinates, then what the options ask for: simplification and the
// solid in the scene's own units, the scale last.
void ShapeScene() {
  FillTextureCoordinates(scene);
  if (options.solid || options.simplify) {
    HeightGrid grid;
    if (!FindHeightGrid(scene, grid))
      FailAfterOpen(options.solid ? "--solid needs a single height-field grid!"
                                  : "--max-error needs a single height-field grid!");
    AscMesh& mesh = scene.meshes[grid.mesh];
    std::vector<uint32_t> outline = GridOutline(grid);
    if (options.simplify) {
      const size_t before = mesh.faces.size();
      SimplifyGrid(mesh, grid, options.max_error, outline);
      ReportSimplified(before, mesh.faces.size());
    }
    if (options.solid) BuildSolid(mesh, outline, options.solid_depth);
    if (!AllFinite(scene)) FailAfterOpen("--solid parameter error!");
  }
  ScaleScene(scene, options.scale);
  if (!AllFinite(scene)) FailAfterOpen("--scale parameter error!");
}

// The copy of the picture beside the output, unless the picture is that very
// file already.
void StageTexture(const std::filesystem::path& side_name) {
  std::error_code error;
  if (std::filesystem::equivalent(options.texture, output_folder / side_name, error)) return;
  BlockFile copy;
  CreateFile(copy, (temp_folder / side_name).string());
  BlockWrite(copy, texture_bytes.data(), texture_bytes.size());
  CloseFile(copy);
  if (TakeIoError() != 0) FailAfterOpen("Error writing output file!");
}

bool HasFaces() {
  for (const AscMesh& mesh : scene.meshes)
    if (!mesh.faces.empty()) return true;
  return false;
}

void ExportScene() {
  // Assimp's formats need a surface; without one some would write an empty
  // file and some nothing.
  if (!HasFaces()) FailAfterOpen("Error writing output file!");
  const std::filesystem::path written = temp_folder / output_path.filename();
  {
    const std::unique_ptr<aiScene> assimp_scene =
        BuildScene(scene, IsYUpFormat(format_id), CarriesVertexNormals(format_id));
    DeclareMetres(*assimp_scene, format_id);
    const TexturePlace texture_place = options.texture.empty() ? TexturePlace::kNone : TexturePlaceOf(format_id);
    const std::filesystem::path texture_name = TextureSideFile(output_path.filename());
    AddTexture(*assimp_scene, texture_place, texture_bytes, texture_name.string());
    if (texture_place == TexturePlace::kBeside) StageTexture(texture_name);
    if (!ExportWithAssimp(*assimp_scene, format_id, written.string()))
      FailAfterOpen("Error writing output file!");
  }
  if (BreakRequest) {
    RemoveTempFolder();
    CheckBreak();
  }
  // The files beside the output first, so that the output never names one
  // that is not there yet.
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(temp_folder, error)) {
    if (entry.path().filename() == written.filename()) continue;
    std::filesystem::rename(entry.path(), output_folder / entry.path().filename(), error);
    if (error) FailAfterOpen("Error writing output file!");
  }
  if (error) FailAfterOpen("Error writing output file!");
  std::filesystem::rename(written, output_path, error);
  if (error) FailAfterOpen("Error writing output file!");
}

void CloseFiles() {
  CloseFile(input);
  TakeIoError();
  RemoveTempFolder();
}

}  // namespace

int main(int argc, char** argv) {
  StartTool(argc, argv);
  format_ids = ExportFormatIds();
  if (HelpAsked()) ShowUsage(kExitNormal);
  if (ArgumentCount() < 3) ShowUsage(kExitFailure);
  ParseParams(ArgumentText(3));
  OpenFiles(ArgumentText(1), ArgumentText(2));
  ReadScene();
  ShapeScene();
  ExportScene();
  CloseFiles();
  EndTool(kExitNormal);
}
