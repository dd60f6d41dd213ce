#include "exporter/format_features.h"

#include <cstring>

#include <assimp/material.h>
#include <assimp/metadata.h>
#include <assimp/texture.h>

namespace {

constexpr std::string_view kEmbeddingFormats[] = {"glb2"};
constexpr std::string_view kReferringFormats[] = {"gltf2", "obj", "fbxa", "collada", "x", "3ds"};
// Assimp's X3D writer names the picture as X3D has it, url='"name.png"',
// and its X3D importer reads that attribute as numbers: no export reads back.
constexpr std::string_view kRefusingTexture[] = {"x3d"};
constexpr std::string_view kFaceNormalFormats[] = {"stl", "stlb"};


}  // namespace

bool IsOneOf(std::string_view id, std::span<const std::string_view> ids) {
  for (const std::string_view each : ids)
    if (each == id) return true;
  return false;
}

TexturePlace TexturePlaceOf(std::string_view format_id) {
  if (IsOneOf(format_id, kEmbeddingFormats)) return TexturePlace::kEmbedded;
  if (IsOneOf(format_id, kReferringFormats)) return TexturePlace::kBeside;
  return TexturePlace::kNone;
}

bool RefusesTexture(std::string_view format_id) { return IsOneOf(format_id, kRefusingTexture); }

std::filesystem::path TextureSideFile(const std::filesystem::path& output) {
  std::filesystem::path side = output;
  side.replace_extension(".png");
  // An output that is itself named .png keeps its name for itself.
  if (side == output) side += ".png";
  return side;
}

void AddTexture(aiScene& scene, TexturePlace place, const std::string& png, const std::string& reference) {
  if (place == TexturePlace::kNone) return;
  aiMaterial& material = *scene.mMaterials[0];
  const aiColor3D white(1, 1, 1);
  material.AddProperty(&white, 1, AI_MATKEY_COLOR_DIFFUSE);
  aiString path(reference);
  if (place == TexturePlace::kEmbedded) {
    auto* texture = new aiTexture;
    texture->mWidth = static_cast<unsigned>(png.size());
    texture->mHeight = 0;  // compressed: mWidth bytes of a file
    std::strcpy(texture->achFormatHint, "png");
    texture->pcData = new aiTexel[(png.size() + sizeof(aiTexel) - 1) / sizeof(aiTexel)];
    std::memcpy(texture->pcData, png.data(), png.size());
    texture->mFilename.Set(reference);
    scene.mNumTextures = 1;
    scene.mTextures = new aiTexture*[1]{texture};
    path.Set("*0");
  }
  material.AddProperty(&path, AI_MATKEY_TEXTURE_DIFFUSE(0));
}

bool CarriesVertexNormals(std::string_view format_id) { return !IsOneOf(format_id, kFaceNormalFormats); }

float UnitsPerMetre(std::string_view format_id) { return format_id == "3mf" ? 1000 : 1; }

void DeclareMetres(aiScene& scene, std::string_view format_id) {
  // FBX counts its unit in centimetres. Other exporters write every entry
  // as it is (3MF as a metadata element), so it goes only to FBX.
  if (format_id == "fbxa") scene.mMetaData->Add("UnitScaleFactor", 100.0);
}
