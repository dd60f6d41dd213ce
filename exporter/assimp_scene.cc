#include "exporter/assimp_scene.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <span>
#include <utility>

#include <assimp/DefaultIOSystem.h>
#include <assimp/Exporter.hpp>
#include <assimp/Importer.hpp>
#include <assimp/IOStream.hpp>
#include <assimp/material.h>
#include <assimp/metadata.h>

#include "exporter/gltf_extensions.h"
#include "exporter/mesh_ops.h"
#include "exporter/three_mf.h"

namespace {

constexpr std::string_view kYUpFormats[] = {
    "gltf2", "glb2", "glb", "obj", "objnomtl", "fbxa", "collada", "x3d", "x",
};

// Assimp's writers that make files no reader opens: binary FBX with a broken
// node list, glTF 1 text that Assimp's own importer refuses, and pbrt, which
// needs a camera and lights that a terrain does not have.
constexpr std::string_view kNotOffered[] = {"fbx", "gltf", "pbrt"};

// Formats for which Assimp has no importer of what its writer makes.
constexpr std::string_view kWriteOnly[] = {"stp", "assxml", "assjson"};

bool IsOneOf(std::string_view id, std::span<const std::string_view> ids) {
  for (const std::string_view each : ids)
    if (each == id) return true;
  return false;
}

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

// Streams for the read-back: the written file under a name with the
// format's own extension, so that Assimp picks the importer of that format
// whatever the output is called; the files beside it keep their names.
class ReadBackIoSystem : public Assimp::DefaultIOSystem {
 public:
  ReadBackIoSystem(std::string alias, std::string path) : alias_(std::move(alias)), path_(std::move(path)) {}
  bool Exists(const char* name) const override { return DefaultIOSystem::Exists(Real(name)); }
  Assimp::IOStream* Open(const char* name, const char* mode) override {
    return DefaultIOSystem::Open(Real(name), mode);
  }

 private:
  const char* Real(const char* name) const { return alias_ == name ? path_.c_str() : name; }

  std::string alias_;
  std::string path_;
};

struct Counts {
  unsigned vertices = 0;
  unsigned faces = 0;
};

Counts CountsOf(const aiScene& scene) {
  Counts counts;
  for (unsigned i = 0; i < scene.mNumMeshes; ++i) {
    counts.vertices += scene.mMeshes[i]->mNumVertices;
    counts.faces += scene.mMeshes[i]->mNumFaces;
  }
  return counts;
}

std::string ExtensionOf(const std::string& format_id) {
  const Assimp::Exporter exporter;
  for (size_t i = 0; i < exporter.GetExportFormatCount(); ++i)
    if (format_id == exporter.GetExportFormatDescription(i)->id)
      return exporter.GetExportFormatDescription(i)->fileExtension;
  return format_id;
}

// Every face comes back, with the vertices shared as written or three of
// its own for each face, as formats without indices store them.
bool ReadsBackAs(const aiScene& scene, const std::string& extension, const std::string& path) {
  const std::filesystem::path alias = std::filesystem::path(path).parent_path() / (".read-back." + extension);
  Assimp::Importer importer;
  importer.SetIOHandler(new ReadBackIoSystem(alias.string(), path));
  const aiScene* back = importer.ReadFile(alias.string(), 0);
  if (back == nullptr) return false;
  const Counts written = CountsOf(scene);
  const Counts read = CountsOf(*back);
  return read.faces == written.faces &&
         (read.vertices == written.vertices || read.vertices == 3 * written.faces);
}

// Assimp's writers and importers print to standard output and standard
// error (warnings, and a failed check before it stops the program); none of
// that may reach the user's console. The tool writes nothing while they run.
class QuietConsole {
 public:
  QuietConsole() {
    std::fflush(stdout);
    std::fflush(stderr);
    const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    for (int fd : {STDOUT_FILENO, STDERR_FILENO}) {
      saved_[fd - 1] = fcntl(fd, F_DUPFD_CLOEXEC, 3);
      if (null >= 0 && saved_[fd - 1] >= 0) dup2(null, fd);
    }
    if (null >= 0) close(null);
  }
  ~QuietConsole() {
    std::fflush(stdout);
    std::fflush(stderr);
    for (int fd : {STDOUT_FILENO, STDERR_FILENO}) {
      if (saved_[fd - 1] < 0) continue;
      dup2(saved_[fd - 1], fd);
      close(saved_[fd - 1]);
    }
  }
  QuietConsole(const QuietConsole&) = delete;
  QuietConsole& operator=(const QuietConsole&) = delete;

 private:
  int saved_[2] = {-1, -1};
};

bool WriteThreeMf(const aiScene& scene, const std::string& path, bool& failed) {
  std::string package;
  if (!BuildThreeMf(scene, package)) return false;
  CheckedIoSystem io(failed);
  Assimp::IOStream* stream = io.Open(path.c_str(), "wb");
  if (stream == nullptr) return false;
  stream->Write(package.data(), 1, package.size());
  io.Close(stream);
  return true;
}

}  // namespace

std::vector<std::string> ExportFormatIds() {
  const Assimp::Exporter exporter;
  std::vector<std::string> ids;
  for (size_t i = 0; i < exporter.GetExportFormatCount(); ++i) {
    const char* id = exporter.GetExportFormatDescription(i)->id;
    if (!IsOneOf(id, kNotOffered)) ids.emplace_back(id);
  }
  return ids;
}

bool IsYUpFormat(std::string_view format_id) { return IsOneOf(format_id, kYUpFormats); }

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

bool ReadsBack(const aiScene& scene, const std::string& format_id, const std::string& path) {
  const QuietConsole quiet;
  return IsOneOf(format_id, kWriteOnly) || ReadsBackAs(scene, ExtensionOf(format_id), path);
}

bool ExportWithAssimp(const aiScene& scene, const std::string& format_id, const std::string& path) {
  const QuietConsole quiet;
  bool failed = false;
  if (format_id == "3mf") {
    if (!WriteThreeMf(scene, path, failed) || failed) return false;
  } else {
    // A stream still open when the export returns is closed with the exporter.
    Assimp::Exporter exporter;
    exporter.SetIOHandler(new CheckedIoSystem(failed));
    if (exporter.Export(&scene, format_id, path) != aiReturn_SUCCESS || failed) return false;
  }
  if ((format_id == "gltf2" || format_id == "glb2") && !DropUnusedExtensionsInFile(path, format_id == "glb2"))
    return false;
  return ReadsBack(scene, format_id, path);
}
