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
#include <vector>

#include "exporter/asc_reader.h"
#include "exporter/export_formats.h"
#include "kit/files.h"

// Whether the format's row has it written here.
bool IsOwnBinaryFormat(const ExportFormat& format);

size_t FaceCount(const AscScene& scene);

// What went into a written file: its length and the CRC-32 of its bytes.
struct WrittenBytes {
  uint64_t length = 0;
  uint32_t crc = 0;
};

// A new file written a block at a time, and what has gone into it.
struct BlockOut {
  BlockFile file;
  std::vector<char> block;
  WrittenBytes written;
  bool failed = false;
};

// Creates the file at path; false when it cannot be made.
bool BeginBlocks(BlockOut& out, const std::string& path);
// The next count bytes of the file (at most a block), zero, to be filled in.
char* Room(BlockOut& out, size_t count);
// The last block written and the file closed; false when any write or the
// close failed.
bool EndBlocks(BlockOut& out);

// Whether the file at path holds exactly the bytes written, read a block
// at a time; head gets the file's first block.
bool HoldsWritten(const std::string& path, const WrittenBytes& written, std::string& head);

// Writes the format's bytes to a new file at path; false when the file
// cannot be made or any write or the close fails.
bool WriteOwnBinary(const AscScene& scene, const ExportFormat& format, const std::string& path,
                    WrittenBytes& written);

// Whether the file at path holds what was written: the scene's counts in
// its header, the length they make, and every byte as written.
bool OwnBinaryReadsBack(const AscScene& scene, const ExportFormat& format, const std::string& path,
                        const WrittenBytes& written);

#endif  // KOLM_EXPORTER_BINARY_WRITERS_H_
