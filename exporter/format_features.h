// What each export format can carry beyond the faces, and putting it into
// the scene: the picture given with --texture as the material's base colour
// (embedded in the formats that carry images, or copied beside the output
// and named by the formats that refer to image files), vertex normals, and
// the unit of length.
#ifndef KOLM_EXPORTER_FORMAT_FEATURES_H_
#define KOLM_EXPORTER_FORMAT_FEATURES_H_

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include <assimp/scene.h>

enum class TexturePlace : uint8_t {
  kNone,      // the format has no textured material
  kEmbedded,  // the picture goes inside the output
  kBeside,    // the output names a copy beside it
};

// Whether the export id is one of ids.
bool IsOneOf(std::string_view id, std::span<const std::string_view> ids);

TexturePlace TexturePlaceOf(std::string_view format_id);

// Whether the format cannot take --texture at all: its textured export does
// not read back.
bool RefusesTexture(std::string_view format_id);

// The copy's name: the output's name with .png for its extension.
std::filesystem::path TextureSideFile(const std::filesystem::path& output);

// Makes the scene's material white under the picture: png embedded, or the
// file name reference beside the output.
void AddTexture(aiScene& scene, TexturePlace place, const std::string& png, const std::string& reference);

// Whether the format stores a normal per vertex. STL stores one per face,
// which Assimp would take from the vertex normals instead of the face.
bool CarriesVertexNormals(std::string_view format_id);

// How many of the format's units make the metre that one scene unit is:
// 1000 for 3MF, whose files are in millimetres; 1 for the others, which
// are in metres or declare no unit.
float UnitsPerMetre(std::string_view format_id);

// Declares in the scene that its unit is the metre, for the exporter that
// writes a unit from it (FBX, whose own default is the centimetre).
void DeclareMetres(aiScene& scene, std::string_view format_id);

#endif  // KOLM_EXPORTER_FORMAT_FEATURES_H_
