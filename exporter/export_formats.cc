#include "exporter/export_formats.h"

#include <filesystem>

namespace {

using enum Writer;
using enum TexturePlace;
using enum Unit;
using enum Names;
using enum FileFix;

// Assimp's writers that have no row make files no reader opens: binary FBX
// (fbx) with a broken node list, glTF 1.0 (gltf, glb: text that Assimp's own
// importer refuses, binary that stops it on a mesh without shared vertices;
// Blender reads neither), and pbrt, which needs a camera and lights that a
// terrain does not have.
//
// x3d refuses a picture: Assimp's X3D writer names it as X3D has it,
// url='"name.png"', and its X3D importer reads that attribute as numbers.
// STL keeps a normal per face, which Assimp would take from the vertex
// normals instead of the face. stp, assxml and assjson have no importer.
constexpr ExportFormat kFormats[] = {
    // id        ext       writer      y_up   texture    normals unit            side    names        fix          back  node
    {"collada",  "dae",    kAssimp,    true,  kBeside,   true,   kMetre,         "",     kAsTheyAre,  kAsWritten,  true,  false},
    {"x",        "x",      kAssimp,    true,  kBeside,   true,   kMetre,         "",     kAsTheyAre,  kAsWritten,  true,  false},
    {"stp",      "stp",    kAssimp,    false, kNone,     true,   kMetre,         "",     kAsTheyAre,  kAsWritten,  false, false},
    {"obj",      "obj",    kAssimp,    true,  kBeside,   true,   kMetre,         ".mtl", kAsTheyAre,  kAsWritten,  true,  false},
    {"objnomtl", "obj",    kAssimp,    true,  kNone,     true,   kMetre,         "",     kAsTheyAre,  kAsWritten,  true,  false},
    {"stl",      "stl",    kAssimp,    false, kNone,     false,  kMetre,         "",     kAsTheyAre,  kAsWritten,  true,  false},
    {"stlb",     "stl",    kBinaryStl, false, kNone,     false,  kMetre,         "",     kAsTheyAre,  kAsWritten,  true,  false},
    {"ply",      "ply",    kAssimp,    false, kNone,     true,   kMetre,         "",     kAsTheyAre,  kAsWritten,  true,  false},
    {"plyb",     "ply",    kBinaryPly, false, kNone,     true,   kMetre,         "",     kAsTheyAre,  kAsWritten,  true,  false},
    {"3ds",      "3ds",    kAssimp,    false, kBeside,   true,   kMetre,         "",     kAsTheyAre,  kAsWritten,  true,  false},
    {"gltf2",    "gltf",   kAssimp,    true,  kBeside,   true,   kMetre,         ".bin", kAsTheyAre,  kGltfText,   true,  true},
    {"glb2",     "glb",    kAssimp,    true,  kEmbedded, true,   kMetre,         "",     kAsTheyAre,  kGltfBinary, true,  true},
    {"assbin",   "assbin", kAssimp,    false, kNone,     true,   kMetre,         "",     kAsTheyAre,  kAsWritten,  true,  false},
    {"assxml",   "assxml", kAssimp,    false, kNone,     true,   kMetre,         "",     kAsTheyAre,  kAsWritten,  false, false},
    {"x3d",      "x3d",    kAssimp,    true,  kRefused,  true,   kMetre,         "",     kXmlEscaped, kAsWritten,  true,  false},
    {"fbxa",     "fbx",    kAssimp,    true,  kBeside,   true,   kDeclaredMetre, "",     kAsTheyAre,  kAsWritten,  true,  false},
    {"3mf",      "3mf",    kThreeMf,   false, kNone,     true,   kMillimetre,    "",     kAsTheyAre,  kAsWritten,  true,  false},
    {"assjson",  "json",   kAssimp,    false, kNone,     true,   kMetre,         "",     kAsTheyAre,  kAsWritten,  false, false},
};

}  // namespace

std::span<const ExportFormat> ExportFormats() { return kFormats; }

const ExportFormat* FindExportFormat(std::string_view id) {
  for (const ExportFormat& format : kFormats)
    if (format.id == id) return &format;
  return nullptr;
}

float UnitsPerMetre(const ExportFormat& format) { return format.unit == kMillimetre ? 1000 : 1; }

std::string ExportName(const std::string& output_name, const ExportFormat& format) {
  if (format.side_file.empty()) return output_name;
  return std::filesystem::path(output_name).stem().string() + "." + std::string(format.extension);
}

std::vector<std::string> SideFileNames(const std::string& export_name, const ExportFormat& format) {
  if (format.side_file.empty()) return {};
  return {std::filesystem::path(export_name).stem().string() + std::string(format.side_file)};
}
