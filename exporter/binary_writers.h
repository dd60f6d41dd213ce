// Binary STL and binary PLY made straight from the meshes, which takes a
// fraction of the time of Assimp's copy of the scene, its steps and its
// writers. The files hold what Assimp's writers put into them: every mesh
// with faces, in order, as one; STL each face with its own normal, PLY the
// shared vertices with their smooth normals and texture coordinates. The
// bytes go out a block at a time, and the read-back reads the file a block
// at a time: neither holds the file whole.
#ifndef KOLM_EXPORTER_BINARY_WRITERS_H_
#define KOLM_EXPORTER_BINARY_WRITERS_H_

#include <cstddef>
#include <cstdint>
#include <string>

#include "exporter/asc_reader.h"
#include "exporter/export_formats.h"

// Whether the format's row has it written here.
bool IsOwnBinaryFormat(const ExportFormat& format);

size_t FaceCount(const AscScene& scene);

// What went into a written file: its length and the CRC-32 of its bytes.
struct WrittenBytes {
  uint64_t length = 0;
  uint32_t crc = 0;
};

// Writes the format's bytes to a new file at path; false when the file
// cannot be made or any write or the close fails.
bool WriteOwnBinary(const AscScene& scene, const ExportFormat& format, const std::string& path,
                    WrittenBytes& written);

// Whether the file at path holds what was written: the scene's counts in
// its header, the length they make, and every byte as written.
bool OwnBinaryReadsBack(const AscScene& scene, const ExportFormat& format, const std::string& path,
                        const WrittenBytes& written);

#endif  // KOLM_EXPORTER_BINARY_WRITERS_H_
