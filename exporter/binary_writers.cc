#include "exporter/binary_writers.h"

#include <bit>
#include <cassert>
#include <cstdint>
#include <cstring>
#include <vector>

#include <assimp/vector3.h>
#include <assimp/vector3.inl>

#include "exporter/mesh_ops.h"
#include "kit/bytes.h"
#include "kit/output_file.h"

namespace {

constexpr size_t kStlHeaderBytes = 80;
constexpr size_t kStlFaceBytes = 50;

// The three coordinates as little-endian floats.
char* PlaceVector(char* at, const aiVector3D& v) {
  for (const float coordinate : {v.x, v.y, v.z}) {
    StoreLittle32(at, std::bit_cast<uint32_t>(coordinate));
    at += 4;
  }
  return at;
}

void AppendFloat(std::string& out, float value) { AppendLittle32(out, std::bit_cast<uint32_t>(value)); }

void AppendVector(std::string& out, const aiVector3D& v) {
  AppendFloat(out, v.x);
  AppendFloat(out, v.y);
  AppendFloat(out, v.z);
}

aiVector3D At(const AscVertex& v) { return aiVector3D(v.x, v.y, v.z); }

}  // namespace

size_t FaceCount(const AscScene& scene) {
  size_t faces = 0;
  for (const AscMesh& mesh : scene.meshes) faces += mesh.faces.size();
  return faces;
}

bool IsOwnBinaryFormat(const ExportFormat& format) {
  return format.writer == Writer::kBinaryStl || format.writer == Writer::kBinaryPly;
}

std::string BinaryStl(const AscScene& scene) {
  const size_t faces = FaceCount(scene);
  std::string out(kStlHeaderBytes + 4 + kStlFaceBytes * faces, '\0');
  // Not "solid" at the start, which readers take for text STL.
  const std::string_view title = "Kolm terrain";
  std::memcpy(out.data(), title.data(), title.size());
  char* at = out.data() + kStlHeaderBytes;
  StoreLittle32(at, static_cast<uint32_t>(faces));
  at += 4;
  for (const AscMesh& mesh : scene.meshes)
    for (const AscFace& face : mesh.faces) {
      const aiVector3D a = At(mesh.vertices[face.a]);
      const aiVector3D b = At(mesh.vertices[face.b]);
      const aiVector3D c = At(mesh.vertices[face.c]);
      // The face's normal given to each corner, then the corners' normals
      // summed and made unit again, float for float as Assimp's STL writer
      // does with those of the text STL.
      const Vector3 n = FaceNormal(PositionOf(mesh.vertices[face.a]), PositionOf(mesh.vertices[face.b]),
                                   PositionOf(mesh.vertices[face.c]));
      const aiVector3D corner(n.x, n.y, n.z);
      aiVector3D normal;
      for (int k = 0; k < 3; ++k) normal += corner;
      at = PlaceVector(at, normal.NormalizeSafe());
      at = PlaceVector(at, a);
      at = PlaceVector(at, b);
      at = PlaceVector(at, c);
      at += 2;  // the attribute bytes, zero
    }
  assert(at == out.data() + out.size());
  return out;
}

std::string BinaryPly(const AscScene& scene) {
  size_t vertices = 0;
  bool mapped = true;
  for (const AscMesh& mesh : scene.meshes) {
    if (mesh.faces.empty()) continue;
    vertices += mesh.vertices.size();
    mapped = mapped && mesh.mapped;
  }
  const size_t faces = FaceCount(scene);
  std::string out =
      "ply\nformat binary_little_endian 1.0\ncomment Kolm terrain\nelement vertex " + std::to_string(vertices) +
      "\nproperty float x\nproperty float y\nproperty float z\n"
      "property float nx\nproperty float ny\nproperty float nz\n";
  if (mapped) out += "property float s\nproperty float t\n";
  out += "element face " + std::to_string(faces) + "\nproperty list uchar int vertex_index\nend_header\n";
  out.reserve(out.size() + vertices * (mapped ? 32 : 24) + faces * 13);
  for (const AscMesh& mesh : scene.meshes) {
    if (mesh.faces.empty()) continue;
    const std::vector<Vector3> normals = VertexNormals(mesh);
    for (size_t i = 0; i < mesh.vertices.size(); ++i) {
      const AscVertex& v = mesh.vertices[i];
      AppendVector(out, At(v));
      AppendVector(out, aiVector3D(normals[i].x, normals[i].y, normals[i].z));
      if (mapped) {
        AppendFloat(out, v.u);
        AppendFloat(out, v.v);
      }
    }
  }
  uint32_t first = 0;
  for (const AscMesh& mesh : scene.meshes) {
    if (mesh.faces.empty()) continue;
    for (const AscFace& face : mesh.faces) {
      out += '\3';  // corners of the face
      for (const uint32_t index : {face.a, face.b, face.c}) AppendLittle32(out, first + index);
    }
    first += static_cast<uint32_t>(mesh.vertices.size());
  }
  return out;
}

bool WriteOwnBinary(const AscScene& scene, const ExportFormat& format, const std::string& path) {
  return WriteWholeFile(path, format.writer == Writer::kBinaryStl ? BinaryStl(scene) : BinaryPly(scene));
}
