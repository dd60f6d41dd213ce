#include "exporter/format_features.h"

#include <cstring>
#include <vector>

#include <assimp/material.h>
#include <assimp/metadata.h>
#include <assimp/texture.h>

#include "exporter/mesh_ops.h"
#include "kit/xml_text.h"

namespace {

// STL holds a normal for each face. Assimp would split every corner off
// before it computes them and join the corners again after, several times
// the rest of the export; the corners are split here, each with the normal
// of its face as FaceNormal works it out, the one the export was checked for.
void SplitWithFaceNormals(aiScene& scene) {
  for (unsigned m = 0; m < scene.mNumMeshes; ++m) {
    aiMesh& mesh = *scene.mMeshes[m];
    if (mesh.HasNormals()) continue;
    const unsigned corners = 3 * mesh.mNumFaces;
    auto* vertices = new aiVector3D[corners];
    auto* normals = new aiVector3D[corners];
    unsigned next = 0;
    for (unsigned f = 0; f < mesh.mNumFaces; ++f) {
      aiFace& face = mesh.mFaces[f];
      const aiVector3D& a = mesh.mVertices[face.mIndices[0]];
      const aiVector3D& b = mesh.mVertices[face.mIndices[1]];
      const aiVector3D& c = mesh.mVertices[face.mIndices[2]];
      const Vector3 n = FaceNormal({a.x, a.y, a.z}, {b.x, b.y, b.z}, {c.x, c.y, c.z});
      const aiVector3D normal(n.x, n.y, n.z);
      for (unsigned k = 0; k < 3; ++k) {
        vertices[next] = mesh.mVertices[face.mIndices[k]];
        normals[next] = normal;
        face.mIndices[k] = next++;
      }
    }
    delete[] mesh.mVertices;
    for (aiVector3D*& coordinates : mesh.mTextureCoords) {
      delete[] coordinates;
      coordinates = nullptr;
    }
    mesh.mVertices = vertices;
    mesh.mNormals = normals;
    mesh.mNumVertices = corners;
  }
}

void EscapeNamesForXml(aiScene& scene) {
  const auto escape = [](aiString& name) { name.Set(XmlEscaped(name.C_Str())); };
  for (unsigned i = 0; i < scene.mNumMeshes; ++i) escape(scene.mMeshes[i]->mName);
  std::vector<aiNode*> nodes;
  if (scene.mRootNode != nullptr) nodes.push_back(scene.mRootNode);
  while (!nodes.empty()) {
    aiNode* node = nodes.back();
    nodes.pop_back();
    escape(node->mName);
    nodes.insert(nodes.end(), node->mChildren, node->mChildren + node->mNumChildren);
  }
}

}  // namespace

std::filesystem::path TextureSideFile(const std::filesystem::path& output) {
  std::filesystem::path side = output;
  side.replace_extension(".png");
  // An output that is itself named .png keeps its name for itself.
  if (side == output) side += ".png";
  return side;
}

void AddTexture(aiScene& scene, TexturePlace place, const std::string& png, const std::string& reference,
                bool clamped) {
  if (place != TexturePlace::kEmbedded && place != TexturePlace::kBeside) return;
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
  if (clamped) {
    const int clamp = aiTextureMapMode_Clamp;
    material.AddProperty(&clamp, 1, AI_MATKEY_MAPPINGMODE_U_DIFFUSE(0));
    material.AddProperty(&clamp, 1, AI_MATKEY_MAPPINGMODE_V_DIFFUSE(0));
  }
}

void FitSceneToFormat(aiScene& scene, const ExportFormat& format) {
  if (!format.vertex_normals) SplitWithFaceNormals(scene);
  if (format.names == Names::kXmlEscaped) EscapeNamesForXml(scene);
  // FBX counts its unit in centimetres. Other exporters write every entry
  // as it is (3MF as a metadata element), so it goes only where the row says.
  if (format.unit == Unit::kDeclaredMetre) scene.mMetaData->Add("UnitScaleFactor", 100.0);
}
