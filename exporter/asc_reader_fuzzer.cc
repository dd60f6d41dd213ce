// The .ASC reader on any bytes: it must never crash, must give the same
// answer and the same numbers whether the text comes whole or in pieces,
// and what it accepts must be a consistent scene.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "exporter/asc_reader.h"

namespace {

AscReader reader;
AscScene whole;
AscScene pieces;

bool Consistent(const AscScene& scene) {
  for (const AscMesh& mesh : scene.meshes) {
    if (mesh.vertices.size() > kMaxAscCount || mesh.faces.size() > kMaxAscCount) return false;
    for (const AscFace& face : mesh.faces)
      if (face.a >= mesh.vertices.size() || face.b >= mesh.vertices.size() || face.c >= mesh.vertices.size())
        return false;
  }
  return true;
}

bool Same(const AscScene& a, const AscScene& b) {
  if (a.meshes.size() != b.meshes.size()) return false;
  for (size_t m = 0; m < a.meshes.size(); ++m) {
    const AscMesh& x = a.meshes[m];
    const AscMesh& y = b.meshes[m];
    if (x.name != y.name || x.mapped != y.mapped || x.vertices.size() != y.vertices.size() ||
        x.faces.size() != y.faces.size())
      return false;
    if (std::memcmp(x.vertices.data(), y.vertices.data(), x.vertices.size() * sizeof(AscVertex)) != 0 ||
        std::memcmp(x.faces.data(), y.faces.data(), x.faces.size() * sizeof(AscFace)) != 0)
      return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const bool accepted = ReadAscText(data, size, whole);
  if (accepted && !Consistent(whole)) std::abort();

  // The first byte chooses the length of the pieces.
  const size_t step = size == 0 ? 1 : data[0] % 17 + 1;
  StartAsc(reader, pieces);
  bool fed = true;
  for (size_t at = 0; at < size && fed; at += step)
    fed = FeedAsc(reader, data + at, size - at < step ? size - at : step);
  const bool accepted_in_pieces = fed && FinishAsc(reader);
  if (accepted != accepted_in_pieces) std::abort();
  if (accepted && !Same(whole, pieces)) std::abort();
  return 0;
}
