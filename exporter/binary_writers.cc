/*
 * Turns a scene into the bytes of a binary STL or PLY and afterwards checks that the file on disk
 * holds them. The writers ask Room for space and fill it in; when a block is full, Flush adds it
 * to the running length and CRC and sends it to the file. BeginBlocks has to come first and
 * EndBlocks last, because the final, partly filled block goes out there. I/O errors are fetched
 * with TakeIoError after the calls, and a failed write is remembered in the BlockOut until the
 * end. The read-back compares the file with the record of length and CRC, then with the length
 * worked out from the scene.
 */
#include "exporter/binary_writers.h"

#include <zlib.h>

#include <algorithm>
#include <bit>
#include <cassert>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include <assimp/vector3.h>
#include <assimp/vector3.inl>

#include "exporter/mesh_ops.h"
#include "kit/bytes.h"
#include "kit/files.h"

namespace {

constexpr size_t kStlHeaderBytes = 80;
// Twelve floats, for the normal and three corners, and two attribute bytes: 12 * 4 + 2 = 50.
constexpr size_t kStlFaceBytes = 50;
// One byte for the number of corners and three 4-byte indices: 1 + 3 * 4 = 13.
constexpr size_t kPlyFaceBytes = 13;
constexpr size_t kBlockBytes = 1 << 20;

void Flush(BlockOut& out) {
  if (out.block.empty()) return;
  // Each CRC continues from the last, so the result is that of the whole file however it was split
  // into blocks. It is taken even after a failed write, since the record tells what the file
  // should hold.
  out.written.crc = static_cast<uint32_t>(
      crc32(out.written.crc, reinterpret_cast<const Bytef*>(out.block.data()), static_cast<uInt>(out.block.size())));
  out.written.length += out.block.size();
  // After one failure nothing more is written; the writers carry on without checking, and
  // EndBlocks reports it.
  if (!out.failed) {
    BlockWrite(out.file, out.block.data(), out.block.size());
    if (TakeIoError() != 0) out.failed = true;
  }
  // Clearing keeps the reserved memory and makes the next resize fill with zeros again, which Room
  // promises.
  out.block.clear();
}


// The three coordinates as little-endian floats.
char* PlaceVector(char* at, const aiVector3D& v) {
  for (const float coordinate : {v.x, v.y, v.z}) {
    StoreLittle32(at, std::bit_cast<uint32_t>(coordinate));
    at += 4;
  }
  return at;
}

// Returns the place after the float, so calls can be nested to write two in a row.
char* PlaceFloat(char* at, float value) {
  StoreLittle32(at, std::bit_cast<uint32_t>(value));
  return at + 4;
}

aiVector3D At(const AscVertex& v) { return aiVector3D(v.x, v.y, v.z); }

// Not "solid" at the start, which readers take for text STL.
constexpr std::string_view kStlTitle = "Kolm terrain";

void PutStl(const AscScene& scene, BlockOut& out) {
  // The title fills 12 of the 80 bytes, and the rest stay zero because Room hands out zeros.
  char* header = Room(out, kStlHeaderBytes + 4);
  std::memcpy(header, kStlTitle.data(), kStlTitle.size());
  StoreLittle32(header + kStlHeaderBytes, static_cast<uint32_t>(FaceCount(scene)));
  for (const AscMesh& mesh : scene.meshes)
    for (const AscFace& face : mesh.faces) {
      // The face's normal given to each corner, then the corners' normals
      // summed and made unit again, float for float as Assimp's STL writer
      // does with those of the text STL.
      const Vector3 n = FaceNormal(PositionOf(mesh.vertices[face.a]), PositionOf(mesh.vertices[face.b]),
                                   PositionOf(mesh.vertices[face.c]));
      const aiVector3D corner(n.x, n.y, n.z);
      aiVector3D normal;
      // Adding and normalizing in floats can move the last bit, so writing n directly could differ
      // from Assimp's bytes.
      for (int k = 0; k < 3; ++k) normal += corner;
      char* at = Room(out, kStlFaceBytes);
      // NormalizeSafe leaves a vector of length zero as it is instead of dividing by zero.
      at = PlaceVector(at, normal.NormalizeSafe());
      at = PlaceVector(at, At(mesh.vertices[face.a]));
      at = PlaceVector(at, At(mesh.vertices[face.b]));
      PlaceVector(at, At(mesh.vertices[face.c]));  // then the attribute bytes, zero
    }
}

// Whether every mesh with faces has texture coordinates, which PLY then
// holds for every vertex.
bool AllMapped(const AscScene& scene) {
  // A mesh without faces is not written and so has no say. One unmapped mesh with faces takes s
  // and t from the whole file, because a PLY vertex element has a single list of properties.
  return std::ranges::all_of(scene.meshes, [](const AscMesh& mesh) { return mesh.faces.empty() || mesh.mapped; });
}

size_t PlyVertexCount(const AscScene& scene) {
  // Has to skip the same meshes as PutPly, or the header's count and the computed length would not
  // fit the data.
  size_t vertices = 0;
  for (const AscMesh& mesh : scene.meshes)
    if (!mesh.faces.empty()) vertices += mesh.vertices.size();
  return vertices;
}

// Eight floats with texture coordinates, six without.
size_t PlyVertexBytes(const AscScene& scene) { return AllMapped(scene) ? 32 : 24; }

// Made from the scene alone, so that LengthByHeader can build the same text again and compare it
// with the file.
std::string PlyHeader(const AscScene& scene) {
  std::string header =
      "ply\nformat binary_little_endian 1.0\ncomment Kolm terrain\nelement vertex " +
      std::to_string(PlyVertexCount(scene)) +
      "\nproperty float x\nproperty float y\nproperty float z\n"
      "property float nx\nproperty float ny\nproperty float nz\n";
  if (AllMapped(scene)) header += "property float s\nproperty float t\n";
  header += "element face " + std::to_string(FaceCount(scene)) +
            "\nproperty list uchar int vertex_index\nend_header\n";
  return header;
}

void PutPly(const AscScene& scene, BlockOut& out) {
  const std::string header = PlyHeader(scene);
  std::memcpy(Room(out, header.size()), header.data(), header.size());
  const bool mapped = AllMapped(scene);
  const size_t vertex_bytes = PlyVertexBytes(scene);
  for (const AscMesh& mesh : scene.meshes) {
    if (mesh.faces.empty()) continue;
    const std::vector<Vector3> normals = VertexNormals(mesh);
    for (size_t i = 0; i < mesh.vertices.size(); ++i) {
      const AscVertex& v = mesh.vertices[i];
      char* at = Room(out, vertex_bytes);
      at = PlaceVector(at, At(v));
      at = PlaceVector(at, aiVector3D(normals[i].x, normals[i].y, normals[i].z));
      if (mapped) PlaceFloat(PlaceFloat(at, v.u), v.v);
    }
  }
  // PLY numbers the vertices of the file as one list, so each mesh's indices are moved up by the
  // vertices written before it. After a mesh of 3 vertices, the next one's face 0 1 2 becomes 3 4
  // 5. Skipped meshes must not move it.
  uint32_t first = 0;
  for (const AscMesh& mesh : scene.meshes) {
    if (mesh.faces.empty()) continue;
    for (const AscFace& face : mesh.faces) {
      char* at = Room(out, kPlyFaceBytes);
      *at++ = '\3';  // corners of the face
      for (const uint32_t index : {face.a, face.b, face.c}) {
        StoreLittle32(at, first + index);
        at += 4;
      }
    }
    first += static_cast<uint32_t>(mesh.vertices.size());
  }
}

// The length of the format's file of the scene when the file's header
// holds the scene's counts (head is the file's start); 0 when it does not.
uint64_t LengthByHeader(const AscScene& scene, const ExportFormat& format, std::string_view head) {
  // 64 bits, since 100 million STL faces already make 5,000,000,084 bytes.
  const uint64_t faces = FaceCount(scene);
  if (format.writer == Writer::kBinaryStl) {
    if (head.size() < kStlHeaderBytes + 4 || LoadLittle32(head.data() + kStlHeaderBytes) != faces) return 0;
    return kStlHeaderBytes + 4 + kStlFaceBytes * faces;
  }
  const std::string header = PlyHeader(scene);
  // Comparing the whole text covers both counts and whether s and t are present.
  if (!head.starts_with(header)) return 0;
  return header.size() + uint64_t{PlyVertexBytes(scene)} * PlyVertexCount(scene) + kPlyFaceBytes * faces;
}

}  // namespace

bool BeginBlocks(BlockOut& out, const std::string& path) {
  CreateFile(out.file, path);
  if (TakeIoError() != 0) return false;
  out.block.reserve(kBlockBytes);
  return true;
}

// The pointer holds good only until the next call, which may flush the block and hand the same
// memory out again.
char* Room(BlockOut& out, size_t count) {
  assert(count <= kBlockBytes);
  // A request is never split over two blocks, so a block may go out short: the first one of a
  // large STL holds 84 + 20969 * 50 = 1048534 bytes, because another 50 would pass 1048576.
  if (out.block.size() + count > kBlockBytes) Flush(out);
  const size_t at = out.block.size();
  out.block.resize(at + count);
  return out.block.data() + at;
}

bool EndBlocks(BlockOut& out) {
  Flush(out);
  CloseFile(out.file);
  // Flush has already taken the errors of the writes, so what is fetched here is the close's own.
  return TakeIoError() == 0 && !out.failed;
}

bool HoldsWritten(const std::string& path, const WrittenBytes& written, std::string& head) {
  BlockFile file;
  OpenFile(file, path, kOpenReadOnly);
  if (TakeIoError() != 0) return false;
  std::vector<char> block(kBlockBytes);
  WrittenBytes read;
  bool failed = false;
  for (;;) {
    size_t transferred = 0;
    BlockRead(file, block.data(), block.size(), &transferred);
    if (TakeIoError() != 0) failed = true;
    if (failed || transferred == 0) break;
    // The length is still 0 only at the first block. An empty file leaves head as the caller
    // passed it.
    if (read.length == 0) head.assign(block.data(), transferred);
    read.crc = static_cast<uint32_t>(
        crc32(read.crc, reinterpret_cast<const Bytef*>(block.data()), static_cast<uInt>(transferred)));
    read.length += transferred;
  }
  CloseFile(file);
  return TakeIoError() == 0 && !failed && read.length == written.length && read.crc == written.crc;
}

size_t FaceCount(const AscScene& scene) {
  size_t faces = 0;
  for (const AscMesh& mesh : scene.meshes) faces += mesh.faces.size();
  return faces;
}

bool IsOwnBinaryFormat(const ExportFormat& format) {
  return format.writer == Writer::kBinaryStl || format.writer == Writer::kBinaryPly;
}

bool WriteOwnBinary(const AscScene& scene, const ExportFormat& format, const std::string& path,
                    WrittenBytes& written) {
  assert(IsOwnBinaryFormat(format));
  BlockOut out;
  if (!BeginBlocks(out, path)) return false;
  if (format.writer == Writer::kBinaryStl) PutStl(scene, out);
  else PutPly(scene, out);
  const bool done = EndBlocks(out);
  // Copied after EndBlocks, whose last flush still adds to the length and CRC.
  written = out.written;
  return done;
}

bool OwnBinaryReadsBack(const AscScene& scene, const ExportFormat& format, const std::string& path,
                        const WrittenBytes& written) {
  // The longest header, a PLY's, fits the first block.
  std::string head;
  // HoldsWritten fills head, so it has to run first. A header that does not fit gives length 0,
  // which no written file has.
  return HoldsWritten(path, written, head) && written.length == LengthByHeader(scene, format, head);
}
