/*
 * Turns an Assimp scene into a 3MF package held in one string. BuildThreeMf writes the model XML
 * first: the materials, then one object for each use of a mesh, found by PutNode walking the node
 * tree, then a build item for each object. It then packs that text and two fixed parts into a zip:
 * AddEntry appends each compressed part and notes it in a shared list, and FinishArchive writes
 * the directory from that list. Entries must therefore all be added before the archive is
 * finished. A size beyond the zip's 32-bit fields makes the call return false.
 */
#include "exporter/three_mf.h"

#include <zlib.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <string_view>
#include <vector>

#include <assimp/material.h>

#include "kit/bytes.h"
#include "kit/xml_text.h"

namespace {

// What the central directory must repeat about an entry. The offset is where its local header
// starts in the archive. The name is only a view, so its text must live until FinishArchive; the
// callers here pass literals.
struct ZipEntry {
  std::string_view name;
  uint32_t crc, compressed_size, size, offset;
};

// 1980-01-01 00:00, the earliest a zip can say: the same scene gives the
// same bytes.
constexpr uint16_t kDosDate = (1 << 5) | 1;
constexpr uint16_t kDosTime = 0;
constexpr uint16_t kVersionNeeded = 20;
constexpr uint16_t kVersionMadeBy = kVersionNeeded;
constexpr uint16_t kNoFlags = 0;
constexpr uint16_t kDeflated = 8;
constexpr uint16_t kNoExtraField = 0;
constexpr uint16_t kNoComment = 0;
constexpr uint16_t kFirstDisk = 0;
constexpr uint16_t kNoInternalAttributes = 0;
constexpr uint32_t kNoExternalAttributes = 0;
constexpr uint32_t kLocalHeaderSignature = 0x04034B50;
constexpr uint32_t kDirectoryRecordSignature = 0x02014B50;
constexpr uint32_t kDirectoryEndSignature = 0x06054B50;
// Signature 4, version 2 and the 24 bytes of PutEntryFields, without the name.
constexpr size_t kLocalHeaderBytes = 30;
// Sizes and offsets are 32-bit fields, and zip keeps the value 0xFFFFFFFF itself as the mark of
// Zip64, so lengths must stay below it.
constexpr size_t kZipLimit = UINT32_MAX;

// From the flags to the extra field's length: the part that a file's local
// header and its central directory record have in common.
void PutEntryFields(std::string& out, const ZipEntry& entry) {
  AppendLittle16(out, kNoFlags);
  AppendLittle16(out, kDeflated);
  AppendLittle16(out, kDosTime);
  AppendLittle16(out, kDosDate);
  AppendLittle32(out, entry.crc);
  AppendLittle32(out, entry.compressed_size);
  AppendLittle32(out, entry.size);
  AppendLittle16(out, static_cast<uint16_t>(entry.name.size()));
  AppendLittle16(out, kNoExtraField);
}

bool AddEntry(std::string& archive, std::vector<ZipEntry>& entries, std::string_view name,
              std::string_view data) {
  // Also keeps the cast to zlib's avail_in from cutting the length.
  if (data.size() >= kZipLimit) return false;
  z_stream stream = {};
  // Negative window bits ask for raw deflate, without zlib's own header and checksum, which is
  // what a zip entry holds.
  if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    return false;
  // deflateBound gives room for the worst case, so a single call with Z_FINISH can reach the end
  // of the stream.
  std::string compressed(deflateBound(&stream, static_cast<uLong>(data.size())), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  stream.avail_in = static_cast<uInt>(data.size());
  stream.next_out = reinterpret_cast<Bytef*>(compressed.data());
  stream.avail_out = static_cast<uInt>(compressed.size());
  const int result = deflate(&stream, Z_FINISH);
  compressed.resize(stream.total_out);
  deflateEnd(&stream);
  // Tested before anything is appended, so a refused entry leaves the archive and the list as they
  // were.
  if (result != Z_STREAM_END || archive.size() + compressed.size() + kLocalHeaderBytes + name.size() >= kZipLimit)
    return false;

  // The offset is the archive's size at this moment, so the entry must be built before its header
  // is appended.
  ZipEntry entry{name,
                 static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(data.data()),
                                             static_cast<uInt>(data.size()))),
                 static_cast<uint32_t>(compressed.size()), static_cast<uint32_t>(data.size()),
                 static_cast<uint32_t>(archive.size())};
  AppendLittle32(archive, kLocalHeaderSignature);
  AppendLittle16(archive, kVersionNeeded);
  PutEntryFields(archive, entry);
  archive += name;
  archive += compressed;
  entries.push_back(entry);
  return true;
}

bool FinishArchive(std::string& archive, const std::vector<ZipEntry>& entries) {
  const size_t directory_start = archive.size();
  for (const ZipEntry& e : entries) {
    AppendLittle32(archive, kDirectoryRecordSignature);
    AppendLittle16(archive, kVersionMadeBy);
    AppendLittle16(archive, kVersionNeeded);
    PutEntryFields(archive, e);
    AppendLittle16(archive, kNoComment);
    AppendLittle16(archive, kFirstDisk);
    AppendLittle16(archive, kNoInternalAttributes);
    AppendLittle32(archive, kNoExternalAttributes);
    AppendLittle32(archive, e.offset);
    archive += e.name;
  }
  // After this the casts of the directory's size and start cannot lose anything.
  if (archive.size() >= kZipLimit) return false;
  const auto directory_size = static_cast<uint32_t>(archive.size() - directory_start);
  const auto count = static_cast<uint16_t>(entries.size());
  AppendLittle32(archive, kDirectoryEndSignature);
  AppendLittle16(archive, kFirstDisk);  // this disk
  AppendLittle16(archive, kFirstDisk);  // the disk where the directory starts
  AppendLittle16(archive, count);       // on this disk
  AppendLittle16(archive, count);       // in all
  AppendLittle32(archive, directory_size);
  AppendLittle32(archive, static_cast<uint32_t>(directory_start));
  AppendLittle16(archive, kNoComment);
  return true;
}

// to_chars writes the shortest text that reads back as the same float, whatever the locale, and no
// terminating zero. Negative zero compares equal to 0 and so is written as 0.
void PutNumber(std::string& out, float value) {
  char text[32];
  const auto result = std::to_chars(text, text + sizeof text, value == 0 ? 0.0f : value);
  out.append(text, result.ptr);
}

void PutNumber(std::string& out, unsigned value) {
  char text[16];
  const auto result = std::to_chars(text, text + sizeof text, value);
  out.append(text, result.ptr);
}

// Writes #RRGGBBAA. Opaque white stands when the material has no diffuse colour; a separate
// opacity replaces that colour's alpha. A channel of 0.5 gives 127.5, rounded to 128 and written
// as 80.
void PutColour(std::string& out, const aiMaterial& material) {
  aiColor4D colour(1, 1, 1, 1);
  material.Get(AI_MATKEY_COLOR_DIFFUSE, colour);
  float opacity = 1;
  if (material.Get(AI_MATKEY_OPACITY, opacity) == aiReturn_SUCCESS) colour.a = opacity;
  static constexpr char kDigits[] = "0123456789ABCDEF";
  out += '#';
  for (const float channel : {colour.r, colour.g, colour.b, colour.a}) {
    const float clamped = channel < 0 ? 0 : channel > 1 ? 1 : channel;
    const auto byte = static_cast<unsigned>(std::lround(clamped * 255));
    out += kDigits[byte >> 4];
    out += kDigits[byte & 15];
  }
}

struct Model {
  std::string text;
  unsigned next_id = 2;  // 1 is the base materials
  std::vector<unsigned> objects;
};

void PutMesh(Model& model, const aiMesh& mesh, const aiMatrix4x4& transform, bool moved,
             const std::string& name) {
  std::string& out = model.text;
  out += "<object id=\"";
  PutNumber(out, model.next_id);
  out += "\" type=\"model\" name=\"";
  out += XmlEscaped(name);
  out += "\" pid=\"1\" pindex=\"";
  // The material's index serves directly, because BuildThreeMf writes every material in scene
  // order.
  PutNumber(out, mesh.mMaterialIndex);
  out += "\">\n<mesh>\n<vertices>\n";
  for (unsigned i = 0; i < mesh.mNumVertices; ++i) {
    const aiVector3D v = moved ? transform * mesh.mVertices[i] : mesh.mVertices[i];
    out += "<vertex x=\"";
    PutNumber(out, v.x);
    out += "\" y=\"";
    PutNumber(out, v.y);
    out += "\" z=\"";
    PutNumber(out, v.z);
    out += "\"/>\n";
  }
  out += "</vertices>\n<triangles>\n";
  for (unsigned i = 0; i < mesh.mNumFaces; ++i) {
    const aiFace& face = mesh.mFaces[i];
    // A 3MF triangle has three corners, so points and lines are left out; their vertices stay,
    // which keeps the other faces' indices right.
    if (face.mNumIndices != 3) continue;
    out += "<triangle v1=\"";
    PutNumber(out, face.mIndices[0]);
    out += "\" v2=\"";
    PutNumber(out, face.mIndices[1]);
    out += "\" v3=\"";
    PutNumber(out, face.mIndices[2]);
    out += "\"/>\n";
  }
  out += "</triangles>\n</mesh>\n</object>\n";
  model.objects.push_back(model.next_id++);
}

// Depth first, carrying the product of the transforms down from the root. They are worked into the
// vertices, so a mesh used by two nodes becomes two objects.
void PutNode(Model& model, const aiScene& scene, const aiNode& node, const aiMatrix4x4& parent) {
  const aiMatrix4x4 transform = parent * node.mTransformation;
  const bool moved = !transform.IsIdentity();
  for (unsigned i = 0; i < node.mNumMeshes; ++i) {
    const aiMesh& mesh = *scene.mMeshes[node.mMeshes[i]];
    PutMesh(model, mesh, transform, moved, node.mName.length > 0 ? node.mName.C_Str() : mesh.mName.C_Str());
  }
  for (unsigned i = 0; i < node.mNumChildren; ++i) PutNode(model, scene, *node.mChildren[i], transform);
}

constexpr std::string_view kContentTypes =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
    "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
    "<Default Extension=\"model\" ContentType=\"application/vnd.ms-package.3dmanufacturing-3dmodel+xml\"/>"
    "</Types>\n";

// The target must name the model's entry, 3D/3DModel.model, with a leading slash.
constexpr std::string_view kRelationships =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
    "<Relationship Target=\"/3D/3DModel.model\" Id=\"rel0\" "
    "Type=\"http://schemas.microsoft.com/3dmanufacturing/2013/01/3dmodel\"/>"
    "</Relationships>\n";

}  // namespace

bool BuildThreeMf(const aiScene& scene, std::string& package) {
  Model model;
  // An alias of model.text, so what PutNode appends lands between the pieces written here.
  std::string& out = model.text;
  out =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<model unit=\"millimeter\" xml:lang=\"en-US\" "
      "xmlns=\"http://schemas.microsoft.com/3dmanufacturing/core/2015/02\">\n"
      "<resources>\n<basematerials id=\"1\">\n";
  for (unsigned i = 0; i < scene.mNumMaterials; ++i) {
    aiString name;
    scene.mMaterials[i]->Get(AI_MATKEY_NAME, name);
    out += "<base name=\"";
    out += XmlEscaped(name.C_Str());
    out += "\" displaycolor=\"";
    PutColour(out, *scene.mMaterials[i]);
    out += "\"/>\n";
  }
  out += "</basematerials>\n";
  if (scene.mRootNode != nullptr) PutNode(model, scene, *scene.mRootNode, aiMatrix4x4());
  out += "</resources>\n<build>\n";
  for (const unsigned id : model.objects) {
    out += "<item objectid=\"";
    PutNumber(out, id);
    out += "\"/>\n";
  }
  out += "</build>\n</model>\n";

  package.clear();
  std::vector<ZipEntry> entries;
  // Stops at the first entry that fails, leaving the package incomplete; its content is of use
  // only when the result is true.
  return AddEntry(package, entries, "[Content_Types].xml", kContentTypes) &&
         AddEntry(package, entries, "_rels/.rels", kRelationships) &&
         AddEntry(package, entries, "3D/3DModel.model", model.text) && FinishArchive(package, entries);
}
