// glTF 2.0 of a map's one mesh, a .glb or a .gltf with its .bin, written by
// kolmexport itself a block at a time from the mesh: the bytes that
// Assimp's glTF 2 writer makes of it (the document's numbers as rapidjson
// prints them, the buffer's order, the normals made unit and v turned over
// as that writer does), without Assimp's copies of the mesh. An .ASC
// scene's meshes go through Assimp, which joins the vertices that are
// alike; a map's vertices never are.
#ifndef KOLM_EXPORTER_GLTF_WRITER_H_
#define KOLM_EXPORTER_GLTF_WRITER_H_

#include <string>

#include "exporter/asc_reader.h"
#include "exporter/binary_writers.h"
#include "exporter/export_formats.h"

// Whether the format is glTF 2.0, written here for a map's mesh.
bool IsGltf(const ExportFormat& format);

// The files of the export: the .glb or the .gltf at path, and the .gltf's
// buffer at bin_path (named bin_name in the document), with the picture
// (PNG bytes; empty for none) embedded in a .glb or named image_name
// beside a .gltf, clamped at its edges.
struct GltfFiles {
  std::string path, bin_path, bin_name, image_name;
};

// Writes them; false when a file cannot be made or a write or a close
// fails. written gets what went into the .glb, or into the .bin and the
// .gltf in that order.
bool WriteGltf(const AscMesh& mesh, const ExportFormat& format, const std::string& png, const GltfFiles& files,
               WrittenBytes& written, WrittenBytes& bin_written);

// Whether the files hold what was written, and read back as glTF with the
// mesh's faces.
bool GltfWrittenReadsBack(const AscMesh& mesh, const ExportFormat& format, const GltfFiles& files,
                          const WrittenBytes& written, const WrittenBytes& bin_written);

#endif  // KOLM_EXPORTER_GLTF_WRITER_H_
