/*
 * Writes a scene by one of three routes: the own STL and PLY writers, the own glTF writer for a
 * clamped map mesh, or Assimp for the rest. The two own routes report success only when the file
 * also reads back. The result travels between processes as an exit code, which ExportEndOf turns
 * back into an ExportEnd.
 */
#include "exporter/export_child.h"

#include <cassert>
#include <memory>
#include <string>
#include <vector>

#include "exporter/assimp_scene.h"
#include "exporter/binary_writers.h"
#include "exporter/format_features.h"
#include "exporter/gltf_writer.h"

std::string_view ExportEndMessage(ExportEnd end) {
  switch (end) {
    case ExportEnd::kDone: return "";
    case ExportEnd::kWriteFailed: return "Error writing output file!";
    case ExportEnd::kOutOfMemory: return "Not enough memory!";
  }
  return "";
}

ExportEnd WriteExport(const AscScene& scene, const ExportFormat& format, const std::string& texture, bool clamped,
                      const ExportOutput& output) {
  // A face implies a mesh, so taking the front one below is valid.
  assert(!output.temp_folder.empty() && FaceCount(scene) != 0);
  if (IsOwnBinaryFormat(format)) {
    const std::string written = (output.temp_folder / output.export_name).string();
    WrittenBytes bytes;
    const bool done =
        WriteOwnBinary(scene, format, written, bytes) && OwnBinaryReadsBack(scene, format, written, bytes);
    return done ? ExportEnd::kDone : ExportEnd::kWriteFailed;
  }
  // A map's one mesh (the picture clamped at its edges) as glTF.
  if (IsGltf(format) && clamped) {
    // gltf2 has a .bin beside it; for glb2 the list is empty and the buffer's fields stay empty.
    const std::vector<std::string> sides = SideFileNames(output.export_name, format);
    GltfFiles files;
    files.path = (output.temp_folder / output.export_name).string();
    if (!sides.empty()) files.bin_path = (output.temp_folder / sides.front()).string();
    if (!sides.empty()) files.bin_name = sides.front();
    files.image_name = TextureSideFile(output.path.filename()).string();
    // Only the first mesh is written, so this route must not get a scene of several.
    const AscMesh& mesh = scene.meshes.front();
    WrittenBytes written, bin_written;
    const bool done = WriteGltf(mesh, format, texture, files, written, bin_written) &&
                      GltfWrittenReadsBack(mesh, format, files, written, bin_written);
    return done ? ExportEnd::kDone : ExportEnd::kWriteFailed;
  }
  // Names the export in the output's own folder, while the writing is directed to the temporary
  // one.
  const std::string export_path = (output.path.parent_path() / output.export_name).string();
  // Left to the child's end: taking a large scene apart takes long.
  aiScene* const assimp_scene = BuildScene(scene, format.y_up, format.vertex_normals, format.placed_by_node).release();
  // No picture overrides the row's place for one.
  const TexturePlace place = texture.empty() ? TexturePlace::kNone : format.texture;
  AddTexture(*assimp_scene, place, texture, TextureSideFile(output.path.filename()).string(), clamped);
  const bool done = ExportWithAssimp(*assimp_scene, format, export_path, output.temp_folder.string());
  return done ? ExportEnd::kDone : ExportEnd::kWriteFailed;
}

ExportEnd ExportEndOf(ChildEnd end) {
  // The code counts only when the child exited by itself. One ended by a signal, or with an
  // unknown code, falls through to kWriteFailed.
  if (end.exited && end.code == static_cast<uint8_t>(ExportEnd::kOutOfMemory)) return ExportEnd::kOutOfMemory;
  if (end.exited && end.code == static_cast<uint8_t>(ExportEnd::kDone)) return ExportEnd::kDone;
  return ExportEnd::kWriteFailed;
}
