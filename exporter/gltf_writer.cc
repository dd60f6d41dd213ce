/*
 * Turns one mesh into a glTF 2.0 document and the binary buffer it describes, either packed in a
 * single .glb or split between a .gltf and its .bin. WriteGltf settles the offset and the normals
 * first, then has Document walk the mesh for the ranges and lay out the views, and then PutBuffer
 * walks it again to emit the bytes. The two passes share PositionAt, NormalAt and FlippedV, so the
 * bounds in the document come from the same values as the data. Order and sizes in PutBuffer must
 * match the views in Document, since nothing compares them while writing. GltfWrittenReadsBack
 * checks the finished files afterwards.
 */
#include "exporter/gltf_writer.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cstdio>
#include <cstring>
#include <limits>
#include <vector>

#include <assimp/vector3.h>
#include <assimp/vector3.inl>
#include <assimp/version.h>
#include <rapidjson/document.h>
#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "exporter/assimp_scene.h"
#include "exporter/gltf_extensions.h"
#include "exporter/mesh_ops.h"
#include "kit/bytes.h"

namespace {

using rapidjson::Value;

// glTF takes over OpenGL's enum values for buffer targets, component types and wrap modes, so
// these numbers go into the document as they are.
constexpr uint32_t kArrayBuffer = 34962, kElementArrayBuffer = 34963;
constexpr uint32_t kFloat = 5126, kUnsignedInt = 5125;
constexpr uint32_t kClampToEdge = 33071;
constexpr size_t kGlbHeader = 12, kChunkHeader = 8;

// The mesh's vertices as the file holds them: placed about the middle and
// turned as the format's axes are, the normals unit, v counted from the
// picture's top.
struct GltfVertices {
  // Stays zero unless the format places the mesh by its node. What PositionAt subtracts here, the
  // node's matrix in Document adds again, so both must use this one value.
  AscVertex offset{};
  std::vector<Vector3> normals;
};

// The offset comes off in the mesh's own axes, before the turn. Document turns the offset by the
// same ScenePosition, so that the node's translation fits the turned positions.
aiVector3D PositionAt(const AscMesh& mesh, const GltfVertices& g, const ExportFormat& format, size_t i) {
  const AscVertex& v = mesh.vertices[i];
  return ScenePosition({v.x - g.offset.x, v.y - g.offset.y, v.z - g.offset.z, 0, 0}, format.y_up);
}

// A direction is turned like a position but without the offset. NormalizeSafe leaves a zero vector
// at zero, where a plain division by its length would give NaN.
aiVector3D NormalAt(const GltfVertices& g, const ExportFormat& format, size_t i) {
  const Vector3& n = g.normals[i];
  return ScenePosition({n.x, n.y, n.z, 0, 0}, format.y_up).NormalizeSafe();
}

// A v of 0.25 becomes 0.75. The range and the buffer both go through here, or the accessor's
// bounds would not fit its data.
float FlippedV(const AscVertex& v) { return 1 - v.v; }

// The smallest and largest of each component.
struct Range {
  // Starts inside out, so that the first value added replaces both ends. The high end needs
  // lowest(), since min() of a double is the smallest positive number and would hide a range that
  // is wholly negative. With nothing added the start values remain, so a range must get a value
  // before it is written.
  double low[3], high[3];
  Range() {
    std::fill(low, low + 3, std::numeric_limits<double>::max());
    std::fill(high, high + 3, std::numeric_limits<double>::lowest());
  }
  void Add(int k, double value) {
    low[k] = std::min(low[k], value);
    high[k] = std::max(high[k], value);
  }
};

// With whole set the values are printed as integers: an index of 7 as 7, where rapidjson prints
// the double as 7.0. A double holds a 32-bit index exactly.
Value Numbers(const double* values, int count, bool whole, rapidjson::Document::AllocatorType& al) {
  Value list(rapidjson::kArrayType);
  for (int k = 0; k < count; ++k) {
    if (whole) list.PushBack(static_cast<uint64_t>(values[k]), al);
    else list.PushBack(values[k], al);
  }
  return list;
}

// The offset within the view is zero because every accessor here has a view of its own. shape is
// referenced, not copied, so it must outlive the document; the callers pass literals.
Value Accessor(int view, size_t count, uint32_t type, const char* shape, const Range& range, int components,
               rapidjson::Document::AllocatorType& al) {
  Value a(rapidjson::kObjectType);
  a.AddMember("bufferView", view, al);
  a.AddMember("byteOffset", 0, al);
  a.AddMember("componentType", type, al);
  // The count must stand right before the type: ScalarCount in the read-back looks for the two in
  // this order and would miss the indices otherwise.
  a.AddMember("count", static_cast<uint64_t>(count), al);
  a.AddMember("type", rapidjson::StringRef(shape), al);
  a.AddMember("max", Numbers(range.high, components, type == kUnsignedInt, al), al);
  a.AddMember("min", Numbers(range.low, components, type == kUnsignedInt, al), al);
  return a;
}

// A target of 0 leaves the member out, as for the picture's view, which holds neither vertices nor
// indices.
Value View(uint64_t offset, uint64_t length, uint32_t target, rapidjson::Document::AllocatorType& al) {
  Value v(rapidjson::kObjectType);
  v.AddMember("buffer", 0, al);
  v.AddMember("byteOffset", offset, al);
  v.AddMember("byteLength", length, al);
  if (target != 0) v.AddMember("target", target, al);
  return v;
}

// Copies the text into the document's allocator, so the source may go away before the document is
// printed.
Value Text(const std::string& text, rapidjson::Document::AllocatorType& al) {
  return Value(text.c_str(), static_cast<rapidjson::SizeType>(text.size()), al);
}

// Rounds up to a multiple of four: 5 gives 8, and 8 stays 8.
uint64_t Padded(uint64_t bytes) { return (bytes + 3) / 4 * 4; }

// The document, in the order of Assimp's writer; buffer_length gets the
// buffer's.
std::string Document(const AscMesh& mesh, const GltfVertices& g, const ExportFormat& format, const std::string& png,
                     const GltfFiles& files, uint64_t& buffer_length) {
  const bool binary = format.fix == FileFix::kGltfBinary;
  const size_t vertices = mesh.vertices.size();
  Range position, normal, uv, index;
  // The bounds have to be known before the buffer is written, so the vertices are computed once
  // here and again in PutBuffer.
  for (size_t i = 0; i < vertices; ++i) {
    const aiVector3D p = PositionAt(mesh, g, format, i), n = NormalAt(g, format, i);
    for (int k = 0; k < 3; ++k) {
      position.Add(k, p[k]);
      normal.Add(k, n[k]);
    }
    uv.Add(0, mesh.vertices[i].u);
    uv.Add(1, FlippedV(mesh.vertices[i]));
  }
  for (const AscFace& face : mesh.faces)
    for (const uint32_t corner : {face.a, face.b, face.c}) index.Add(0, corner);

  // AddMember and PushBack move their argument and leave it null. Each value is therefore filled
  // completely before it is attached to its parent.
  rapidjson::Document doc(rapidjson::kObjectType);
  auto& al = doc.GetAllocator();
  Value asset(rapidjson::kObjectType);
  asset.AddMember("version", "2.0", al);
  // As Assimp names itself: the revision in hexadecimal.
  char generator[80];
  std::snprintf(generator, sizeof generator, "Open Asset Import Library (assimp v%u.%u.%x)", aiGetVersionMajor(),
                aiGetVersionMinor(), aiGetVersionRevision());
  asset.AddMember("generator", Text(generator, al), al);
  doc.AddMember("asset", asset, al);

  // An embedded picture takes view 0 and shifts the mesh's views to 1 to 4. The accessors keep the
  // numbers 0 to 3 either way, so the primitive below needs no shift.
  const bool embedded = binary && !png.empty();
  const int first = embedded ? 1 : 0;
  Value accessors(rapidjson::kArrayType);
  accessors.PushBack(Accessor(first, vertices, kFloat, "VEC3", position, 3, al), al);
  accessors.PushBack(Accessor(first + 1, vertices, kFloat, "VEC3", normal, 3, al), al);
  accessors.PushBack(Accessor(first + 2, vertices, kFloat, "VEC2", uv, 2, al), al);
  accessors.PushBack(Accessor(first + 3, 3 * mesh.faces.size(), kUnsignedInt, "SCALAR", index, 1, al), al);
  doc.AddMember("accessors", accessors, al);

  Value views(rapidjson::kArrayType);
  uint64_t at = 0;
  if (embedded) {
    views.PushBack(View(0, png.size(), 0, al), al);
    // The view keeps the picture's true length, but the floats after it must start at a multiple
    // of four: after 1001 bytes the positions begin at 1004.
    at = Padded(png.size());
  }
  // Three floats for a position and a normal, two for the texture coordinates, and three 32-bit
  // indices for a face. Without a picture, 4 vertices and 2 faces give views at 0, 48, 96 and 128,
  // and a buffer of 152 bytes.
  for (const uint64_t bytes : {12 * uint64_t{vertices}, 12 * uint64_t{vertices}, 8 * uint64_t{vertices}}) {
    views.PushBack(View(at, bytes, kArrayBuffer, al), al);
    at += bytes;
  }
  views.PushBack(View(at, 12 * uint64_t{mesh.faces.size()}, kElementArrayBuffer, al), al);
  at += 12 * uint64_t{mesh.faces.size()};
  buffer_length = at;
  Value buffer(rapidjson::kObjectType);
  buffer.AddMember("byteLength", at, al);
  // A .glb's buffer has no uri, which tells a reader to take it from the binary chunk.
  if (!binary) buffer.AddMember("uri", Text(files.bin_name, al), al);
  Value buffers(rapidjson::kArrayType);
  buffers.PushBack(buffer, al);
  doc.AddMember("buffers", buffers, al);
  doc.AddMember("bufferViews", views, al);

  if (!png.empty()) {
    Value image(rapidjson::kObjectType);
    if (binary) {
      image.AddMember("name", Text(files.image_name, al), al);
      image.AddMember("bufferView", 0, al);
      image.AddMember("mimeType", "image/png", al);
    } else {
      image.AddMember("uri", Text(files.image_name, al), al);
    }
    Value images(rapidjson::kArrayType);
    images.PushBack(image, al);
    doc.AddMember("images", images, al);
  }

  Value pbr(rapidjson::kObjectType);
  if (png.empty()) {
    Value factor(rapidjson::kArrayType);
    // The float is widened, not rounded to the decimal, so 0.8f is printed as 0.800000011920929.
    for (const float c : {0.8f, 0.8f, 0.8f, 1.0f}) factor.PushBack(static_cast<double>(c), al);
    pbr.AddMember("baseColorFactor", factor, al);
  } else {
    Value texture(rapidjson::kObjectType);
    texture.AddMember("index", 0, al);
    pbr.AddMember("baseColorTexture", texture, al);
  }
  // Written out because glTF takes a missing factor as 1, fully metallic.
  pbr.AddMember("metallicFactor", 0.0, al);
  Value material(rapidjson::kObjectType);
  material.AddMember("name", "Terrain", al);
  material.AddMember("pbrMetallicRoughness", pbr, al);
  Value materials(rapidjson::kArrayType);
  materials.PushBack(material, al);
  doc.AddMember("materials", materials, al);

  Value attributes(rapidjson::kObjectType);
  attributes.AddMember("POSITION", 0, al);
  attributes.AddMember("NORMAL", 1, al);
  attributes.AddMember("TEXCOORD_0", 2, al);
  Value primitive(rapidjson::kObjectType);
  // Mode 4 is a list of separate triangles, so each three indices make one face. The numbers that
  // follow name accessors, in the order they were pushed above.
  primitive.AddMember("mode", 4, al);
  primitive.AddMember("material", 0, al);
  primitive.AddMember("indices", 3, al);
  primitive.AddMember("attributes", attributes, al);
  Value primitives(rapidjson::kArrayType);
  primitives.PushBack(primitive, al);
  Value gltf_mesh(rapidjson::kObjectType);
  gltf_mesh.AddMember("name", Text(mesh.name, al), al);
  gltf_mesh.AddMember("primitives", primitives, al);
  Value meshes(rapidjson::kArrayType);
  meshes.PushBack(gltf_mesh, al);
  doc.AddMember("meshes", meshes, al);

  Value root(rapidjson::kObjectType);
  root.AddMember("name", "Scene", al);
  Value children(rapidjson::kArrayType);
  // The child is the second node pushed below; the root is node 0, which the scene names.
  children.PushBack(1, al);
  root.AddMember("children", children, al);
  Value node(rapidjson::kObjectType);
  node.AddMember("name", Text(mesh.name, al), al);
  const aiVector3D place = ScenePosition(g.offset, format.y_up);
  // A node without a matrix stands at the origin, so a zero offset needs none. Stored by columns,
  // the translation takes elements 12 to 14.
  if (place.x != 0 || place.y != 0 || place.z != 0) {
    Value matrix(rapidjson::kArrayType);
    const float column_major[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, place.x, place.y, place.z, 1};
    for (const float m : column_major) matrix.PushBack(static_cast<double>(m), al);
    node.AddMember("matrix", matrix, al);
  }
  node.AddMember("mesh", 0, al);
  Value nodes(rapidjson::kArrayType);
  nodes.PushBack(root, al);
  nodes.PushBack(node, al);
  doc.AddMember("nodes", nodes, al);

  if (!png.empty()) {
    Value sampler(rapidjson::kObjectType);
    sampler.AddMember("wrapS", kClampToEdge, al);
    sampler.AddMember("wrapT", kClampToEdge, al);
    Value samplers(rapidjson::kArrayType);
    samplers.PushBack(sampler, al);
    doc.AddMember("samplers", samplers, al);
  }
  Value scene(rapidjson::kObjectType);
  Value scene_nodes(rapidjson::kArrayType);
  scene_nodes.PushBack(0, al);
  scene.AddMember("nodes", scene_nodes, al);
  Value scenes(rapidjson::kArrayType);
  scenes.PushBack(scene, al);
  doc.AddMember("scenes", scenes, al);
  if (!png.empty()) {
    Value texture(rapidjson::kObjectType);
    texture.AddMember("source", 0, al);
    texture.AddMember("sampler", 0, al);
    Value textures(rapidjson::kArrayType);
    textures.PushBack(texture, al);
    doc.AddMember("textures", textures, al);
  }
  doc.AddMember("scene", 0, al);

  rapidjson::StringBuffer text;
  if (binary) {
    rapidjson::Writer<rapidjson::StringBuffer> writer(text);
    doc.Accept(writer);
  } else {
    rapidjson::PrettyWriter<rapidjson::StringBuffer> writer(text);
    doc.Accept(writer);
  }
  return std::string(text.GetString(), text.GetSize());
}

// Asks Room for at most 64 KiB at a time: 150000 bytes go out as 65536, 65536 and 18928. A count
// of zero writes nothing.
void Put(BlockOut& out, const void* data, size_t count) {
  const char* bytes = static_cast<const char*>(data);
  while (count > 0) {
    const size_t piece = std::min<size_t>(count, size_t{1} << 16);
    std::memcpy(Room(out, piece), bytes, piece);
    bytes += piece;
    count -= piece;
  }
}

// Stores the float's bits in little-endian order on any machine and returns the place after them.
// In the nested calls the innermost runs first and so writes x.
char* PlaceFloat(char* at, float value) {
  StoreLittle32(at, std::bit_cast<uint32_t>(value));
  return at + 4;
}

// The buffer: the picture of a .glb, then the positions, the normals, the
// texture coordinates and the indices.
void PutBuffer(const AscMesh& mesh, const GltfVertices& g, const ExportFormat& format, const std::string& png,
               BlockOut& out) {
  // The same condition as embedded in Document. Were the two to differ, every view's offset would
  // be wrong by the picture's padded length.
  if (!png.empty() && format.fix == FileFix::kGltfBinary) {
    Put(out, png.data(), png.size());
    Room(out, Padded(png.size()) - png.size());
  }
  for (size_t i = 0; i < mesh.vertices.size(); ++i) {
    const aiVector3D p = PositionAt(mesh, g, format, i);
    PlaceFloat(PlaceFloat(PlaceFloat(Room(out, 12), p.x), p.y), p.z);
  }
  for (size_t i = 0; i < mesh.vertices.size(); ++i) {
    const aiVector3D n = NormalAt(g, format, i);
    PlaceFloat(PlaceFloat(PlaceFloat(Room(out, 12), n.x), n.y), n.z);
  }
  for (const AscVertex& v : mesh.vertices) PlaceFloat(PlaceFloat(Room(out, 8), v.u), FlippedV(v));
  for (const AscFace& face : mesh.faces) {
    char* at = Room(out, 12);
    for (const uint32_t corner : {face.a, face.b, face.c}) {
      StoreLittle32(at, corner);
      at += 4;
    }
  }
}

}  // namespace

// Any fix other than kAsWritten counts as glTF, and WriteGltf writes whatever is not kGltfText as
// a .glb. A new FileFix value would end up there too.
bool IsGltf(const ExportFormat& format) { return format.fix != FileFix::kAsWritten; }

bool WriteGltf(const AscMesh& mesh, const ExportFormat& format, const std::string& png, const GltfFiles& files,
               WrittenBytes& written, WrittenBytes& bin_written) {
  // Without faces the index range would keep its start values, which are no valid bounds.
  assert(IsGltf(format) && !mesh.faces.empty());
  GltfVertices g;
  if (format.placed_by_node) g.offset = MiddleOf(mesh);
  g.normals = VertexNormals(mesh);
  uint64_t buffer_length = 0;
  std::string json = Document(mesh, g, format, png, files, buffer_length);
  if (format.fix == FileFix::kGltfText) {
    BlockOut bin;
    // The buffer is finished before the .gltf is begun, so a failure there leaves no new document
    // that names it. bin_written is set even when closing fails.
    if (!BeginBlocks(bin, files.bin_path)) return false;
    PutBuffer(mesh, g, format, png, bin);
    const bool bin_done = EndBlocks(bin);
    bin_written = bin.written;
    BlockOut out;
    if (!bin_done || !BeginBlocks(out, files.path)) return false;
    Put(out, json.data(), json.size());
    const bool done = EndBlocks(out);
    written = out.written;
    return done;
  }
  // The chunk must end at a multiple of four, and blanks are harmless in JSON. This has to come
  // before the header, which records the padded size.
  json.append(Padded(json.size()) - json.size(), ' ');
  // Each part of the buffer already takes a multiple of four bytes, so the padding here comes to
  // nothing as the layout stands.
  const uint64_t bin_length = Padded(buffer_length);
  BlockOut out;
  if (!BeginBlocks(out, files.path)) return false;
  char* header = Room(out, kGlbHeader + kChunkHeader);
  std::memcpy(header, "glTF", 4);
  StoreLittle32(header + 4, 2);
  // The length covers the whole file, both chunk headers included: a document of 1000 bytes and a
  // buffer of 152 give 12 + 16 + 1000 + 152 = 1180. The read-back compares it with the file's
  // length.
  StoreLittle32(header + 8, static_cast<uint32_t>(kGlbHeader + 2 * kChunkHeader + json.size() + bin_length));
  StoreLittle32(header + 12, static_cast<uint32_t>(json.size()));
  std::memcpy(header + 16, "JSON", 4);
  Put(out, json.data(), json.size());
  char* chunk = Room(out, kChunkHeader);
  StoreLittle32(chunk, static_cast<uint32_t>(bin_length));
  // The chunk's type is four bytes, the last of them zero.
  std::memcpy(chunk + 4, "BIN\0", 4);
  PutBuffer(mesh, g, format, png, out);
  Room(out, bin_length - buffer_length);
  const bool done = EndBlocks(out);
  written = out.written;
  return done;
}

// First compares the files with the record of what was written, then checks the glTF structure and
// the index count of three for each face. For a .glb bin_written plays no part.
bool GltfWrittenReadsBack(const AscMesh& mesh, const ExportFormat& format, const GltfFiles& files,
                          const WrittenBytes& written, const WrittenBytes& bin_written) {
  const bool binary = format.fix == FileFix::kGltfBinary;
  std::string head;
  if (!HoldsWritten(files.path, written, head)) return false;
  if (!binary && !HoldsWritten(files.bin_path, bin_written, head)) return false;
  return GltfReadsBack(files.path, binary, files.bin_path, mesh.faces.size());
}
