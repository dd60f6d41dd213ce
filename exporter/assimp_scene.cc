#include "exporter/assimp_scene.h"

#include <cstdio>

#include <assimp/DefaultIOSystem.h>
#include <assimp/Exporter.hpp>
#include <assimp/IOStream.hpp>
#include <assimp/material.h>
#include <assimp/metadata.h>

namespace {

constexpr std::string_view kYUpFormats[] = {
    "gltf2", "glb2", "gltf", "glb", "obj", "objnomtl", "fbx", "fbxa", "collada", "x3d", "x",
};

// Assimp's exporters drop the results of their writes and closes; these
// streams keep the first failure where the export can see it.
class CheckedStream : public Assimp::IOStream {
 public:
  CheckedStream(std::FILE* file, bool& failed) : file_(file), failed_(failed) {}
  ~CheckedStream() override {
    if (std::fclose(file_) != 0) failed_ = true;
  }
  size_t Read(void* buffer, size_t size, size_t count) override {
    return size == 0 || count == 0 ? 0 : std::fread(buffer, size, count, file_);
  }
  size_t Write(const void* buffer, size_t size, size_t count) override {
    if (size == 0 || count == 0) return 0;
    const size_t written = std::fwrite(buffer, size, count, file_);
    if (written != count) failed_ = true;
    return written;
  }
  aiReturn Seek(size_t offset, aiOrigin origin) override {
    static constexpr int kWhence[] = {SEEK_SET, SEEK_CUR, SEEK_END};
    if (origin > aiOrigin_END) return aiReturn_FAILURE;
    return std::fseek(file_, static_cast<long>(offset), kWhence[origin]) == 0 ? aiReturn_SUCCESS
                                                                              : aiReturn_FAILURE;
  }
  size_t Tell() const override { return static_cast<size_t>(std::ftell(file_)); }
  size_t FileSize() const override {
    const long at = std::ftell(file_);
    std::fseek(file_, 0, SEEK_END);
    const long size = std::ftell(file_);
    std::fseek(file_, at, SEEK_SET);
    return static_cast<size_t>(size);
  }
  void Flush() override {
    if (std::fflush(file_) != 0) failed_ = true;
  }

 private:
  std::FILE* file_;
  bool& failed_;
};

class CheckedIoSystem : public Assimp::DefaultIOSystem {
 public:
  explicit CheckedIoSystem(bool& failed) : failed_(failed) {}
  Assimp::IOStream* Open(const char* name, const char* mode) override {
    std::FILE* file = std::fopen(name, mode);
    if (file == nullptr) {
      failed_ = true;
      return nullptr;
    }
    return new CheckedStream(file, failed_);
  }
  void Close(Assimp::IOStream* stream) override { delete stream; }

 private:
  bool& failed_;
};

aiVector3D Position(const AscVertex& v, bool y_up) {
  return y_up ? aiVector3D(v.x, v.z, -v.y) : aiVector3D(v.x, v.y, v.z);
}

aiMesh* BuildMesh(const AscMesh& asc, bool y_up) {
  auto* mesh = new aiMesh;
  mesh->mName.Set(asc.name);
  mesh->mPrimitiveTypes = aiPrimitiveType_TRIANGLE;
  mesh->mMaterialIndex = 0;
  mesh->mNumVertices = static_cast<unsigned>(asc.vertices.size());
  mesh->mVertices = new aiVector3D[mesh->mNumVertices];
  for (unsigned i = 0; i < mesh->mNumVertices; ++i) mesh->mVertices[i] = Position(asc.vertices[i], y_up);
  if (asc.mapped) {
    mesh->mNumUVComponents[0] = 2;
    mesh->mTextureCoords[0] = new aiVector3D[mesh->mNumVertices];
    for (unsigned i = 0; i < mesh->mNumVertices; ++i)
      mesh->mTextureCoords[0][i] = aiVector3D(asc.vertices[i].u, asc.vertices[i].v, 0);
  }
  mesh->mNumFaces = static_cast<unsigned>(asc.faces.size());
  mesh->mFaces = new aiFace[mesh->mNumFaces];
  for (unsigned i = 0; i < mesh->mNumFaces; ++i) {
    aiFace& face = mesh->mFaces[i];
    face.mNumIndices = 3;
    face.mIndices = new unsigned[3]{asc.faces[i].a, asc.faces[i].b, asc.faces[i].c};
  }
  return mesh;
}

}  // namespace

std::vector<std::string> ExportFormatIds() {
  const Assimp::Exporter exporter;
  std::vector<std::string> ids;
  for (size_t i = 0; i < exporter.GetExportFormatCount(); ++i)
    ids.emplace_back(exporter.GetExportFormatDescription(i)->id);
  return ids;
}

bool IsYUpFormat(std::string_view format_id) {
  for (const std::string_view id : kYUpFormats)
    if (id == format_id) return true;
  return false;
}

std::unique_ptr<aiScene> BuildScene(const AscScene& asc, bool y_up) {
  auto scene = std::make_unique<aiScene>();
  scene->mFlags = AI_SCENE_FLAGS_NON_VERBOSE_FORMAT;
  // Some exporters read the metadata without looking whether there is any.
  scene->mMetaData = new aiMetadata;

  auto* material = new aiMaterial;
  const aiString material_name("Terrain");
  material->AddProperty(&material_name, AI_MATKEY_NAME);
  const aiColor3D grey(0.8f, 0.8f, 0.8f);
  material->AddProperty(&grey, 1, AI_MATKEY_COLOR_DIFFUSE);
  scene->mNumMaterials = 1;
  scene->mMaterials = new aiMaterial*[1]{material};

  unsigned count = 0;
  for (const AscMesh& mesh : asc.meshes)
    if (!mesh.faces.empty()) ++count;
  scene->mRootNode = new aiNode("Scene");
  scene->mNumMeshes = count;
  if (count == 0) return scene;
  scene->mMeshes = new aiMesh*[count];
  scene->mRootNode->mNumChildren = count;
  scene->mRootNode->mChildren = new aiNode*[count];
  unsigned next = 0;
  for (const AscMesh& mesh : asc.meshes) {
    if (mesh.faces.empty()) continue;
    scene->mMeshes[next] = BuildMesh(mesh, y_up);
    auto* node = new aiNode(mesh.name);
    node->mParent = scene->mRootNode;
    node->mNumMeshes = 1;
    node->mMeshes = new unsigned[1]{next};
    scene->mRootNode->mChildren[next] = node;
    ++next;
  }
  return scene;
}

bool ExportWithAssimp(const aiScene& scene, const std::string& format_id, const std::string& path) {
  bool failed = false;
  aiReturn result = aiReturn_FAILURE;
  {
    // A stream still open when the export returns is closed with the exporter.
    Assimp::Exporter exporter;
    exporter.SetIOHandler(new CheckedIoSystem(failed));
    result = exporter.Export(&scene, format_id, path);
  }
  return result == aiReturn_SUCCESS && !failed;
}
