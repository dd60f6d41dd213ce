// Binary STL and binary PLY made straight from the meshes, which takes a
// fraction of the time of Assimp's copy of the scene, its steps and its
// writers. The files hold what Assimp's writers put into them: every mesh
// with faces, in order, as one; STL each face with its own normal, PLY the
// shared vertices with their smooth normals and texture coordinates.
#ifndef KOLM_EXPORTER_BINARY_WRITERS_H_
#define KOLM_EXPORTER_BINARY_WRITERS_H_

#include <cstddef>
#include <string>

#include "exporter/asc_reader.h"
#include "exporter/export_formats.h"

// Whether the format's row has it written here.
bool IsOwnBinaryFormat(const ExportFormat& format);

size_t FaceCount(const AscScene& scene);

std::string BinaryStl(const AscScene& scene);
std::string BinaryPly(const AscScene& scene);

// Writes the format's bytes to a new file at path; false when the file
// cannot be made or any write or the close fails.
bool WriteOwnBinary(const AscScene& scene, const ExportFormat& format, const std::string& path);

#endif  // KOLM_EXPORTER_BINARY_WRITERS_H_
