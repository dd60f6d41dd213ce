#include "exporter/assimp_scene.h"

#include <cstdio>

#include <assimp/DefaultIOSystem.h>
#include <assimp/Exporter.hpp>
#include <assimp/Importer.hpp>
#include <assimp/IOStream.hpp>
#include <assimp/material.h>
#include <assimp/metadata.h>

#include "exporter/mesh_ops.h"

namespace {

constexpr std::string_view kYUpFormats[] = {
    "gltf2", "glb2", "gltf", "glb", "obj", "objnomtl", "fbx", "fbxa", "collada", "x3d", "x",
};

// 3MF goes out through a zip library that writes the file itself and drops
// the results of its writes; its archive is read back instead.
constexpr std::string_view kWrittenPastTheIoSystem[] = {"3mf"};

// Assimp's exporters drop the results of their writes and closes; these
// streams keep the first failure where the export can see it. After one the
// stream writes nothing more but goes on counting, since some exporters
// seek back by the positions they have counted and stop the program on a
// mismatch.
class CheckedStream : public Assimp::IOStream {
 public:
  CheckedStream(std::FILE* file, bool& failed) : file_(file), failed_(failed) {
    if (std::fseek(file_, 0, SEEK_END) == 0) size_ = static_cast<size_t>(std::ftell(file_));
    std::fseek(file_, 0, SEEK_SET);
  }
  ~CheckedStream() override {
    if (std::fclose(file_) != 0) failed_ = true;
  }
  size_t Read(void* buffer, size_t size, size_t count) override {
    if (size == 0 || count == 0 || failed_) return 0;
    const size_t read = std::fread(buffer, size, count, file_);
    Moved(read * size);
    return read;
  }
  size_t Write(const void* buffer, size_t size, size_t count) override {
    if (size == 0 || count == 0) return 0;
    if (!failed_ && std::fwrite(buffer, size, count, file_) != count) failed_ = true;
    Moved(size * count);
    return count;
  }
  aiReturn Seek(size_t offset, aiOrigin origin) override {
    size_t target = offset;
    if (origin == aiOrigin_CUR) target += position_;
    else if (origin == aiOrigin_END) target += size_;
    else if (origin != aiOrigin_SET) return aiReturn_FAILURE;
    if (!failed_ && std::fseek(file_, static_cast<long>(target), SEEK_SET) != 0) failed_ = true;
    position_ = target;
    return aiReturn_SUCCESS;
  }
  size_t Tell() const override { return position_; }
  size_t FileSize() const override { return size_; }
  void Flush() override {
    if (!failed_ && std::fflush(file_) != 0) failed_ = true;
  }

 private:
  void Moved(size_t bytes) {
    position_ += bytes;
    if (position_ > size_) size_ = position_;
  }

  std::FILE* file_;
  bool& failed_;
  size_t position_ = 0;
  size_t size_ = 0;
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

aiMesh* BuildMesh(const AscMesh& asc, bool y_up, bool vertex_normals) {
  auto* mesh = new aiMesh;
  mesh->mName.Set(asc.name);
  mesh->mPrimitiveTypes = aiPrimitiveType_TRIANGLE;
  mesh->mMaterialIndex = 0;
  mesh->mNumVertices = static_cast<unsigned>(asc.vertices.size());
  mesh->mVertices = new aiVector3D[mesh->mNumVertices];
  for (unsigned i = 0; i < mesh->mNumVertices; ++i) mesh->mVertices[i] = Position(asc.vertices[i], y_up);
  if (vertex_normals) {
    const std::vector<Vector3> normals = VertexNormals(asc);
    mesh->mNormals = new aiVector3D[mesh->mNumVertices];
    for (unsigned i = 0; i < mesh->mNumVertices; ++i)
      mesh->mNormals[i] = Position({normals[i].x, normals[i].y, normals[i].z, 0, 0}, y_up);
  }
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

unsigned FaceCount(const aiScene& scene) {
  unsigned faces = 0;
  for (unsigned i = 0; i < scene.mNumMeshes; ++i) faces += scene.mMeshes[i]->mNumFaces;
  return faces;
}

bool ReadsBack(const aiScene& scene, const std::string& path) {
  Assimp::Importer importer;
  const aiScene* back = importer.ReadFile(path, 0);
  return back != nullptr && FaceCount(*back) == FaceCount(scene);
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

std::unique_ptr<aiScene> BuildScene(const AscScene& asc, bool y_up, bool vertex_normals) {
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
    scene->mMeshes[next] = BuildMesh(mesh, y_up, vertex_normals);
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
  if (result != aiReturn_SUCCESS || failed) return false;
  for (const std::string_view id : kWrittenPastTheIoSystem)
    if (id == format_id) return ReadsBack(scene, path);
  return true;
}
