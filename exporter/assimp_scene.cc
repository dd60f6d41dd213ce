#include "exporter/assimp_scene.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include <assimp/DefaultIOSystem.h>
#include <assimp/Exporter.hpp>
#include <assimp/Importer.hpp>
#include <assimp/IOStream.hpp>
#include <assimp/material.h>
#include <assimp/metadata.h>

#include "exporter/format_features.h"
#include "exporter/gltf_extensions.h"
#include "exporter/mesh_ops.h"
#include "exporter/three_mf.h"
#include "kit/files.h"
#include "kit/output_file.h"

namespace {

// Assimp's exporters drop the results of their writes and closes, and
// write a few bytes at a time; these streams gather the writes into large
// blocks and keep the first failure where the export can see it. After one
// the stream writes nothing more but goes on counting, since some exporters
// seek back by the positions they have counted and stop the program on a
// mismatch.
constexpr size_t kStreamBlockBytes = 1 << 20;

class CheckedStream : public Assimp::IOStream {
 public:
  CheckedStream(BlockFile file, bool& failed) : file_(file), failed_(failed), block_(new uint8_t[kStreamBlockBytes]) {
    struct stat info;
    if (fstat(file_.fd, &info) == 0) size_ = static_cast<size_t>(info.st_size);
  }
  ~CheckedStream() override {
    WriteOut();
    CloseFile(file_);
    if (TakeIoError() != 0) failed_ = true;
  }
  size_t Read(void* buffer, size_t size, size_t count) override {
    if (size == 0 || count == 0 || failed_) return 0;
    WriteOut();
    const size_t done = ReadAllAt(file_.fd, buffer, size * count, static_cast<off_t>(position_));
    Moved(done / size * size);
    return done / size;
  }
  size_t Write(const void* buffer, size_t size, size_t count) override {
    if (size == 0 || count == 0) return 0;
    const size_t bytes = size * count;
    if (!failed_) {
      if (used_ + bytes > kStreamBlockBytes) WriteOut();
      if (bytes >= kStreamBlockBytes) {
        Put(buffer, bytes, position_);
      } else {
        if (used_ == 0) block_start_ = position_;
        std::memcpy(block_.get() + used_, buffer, bytes);
        used_ += bytes;
      }
    }
    Moved(bytes);
    return count;
  }
  aiReturn Seek(size_t offset, aiOrigin origin) override {
    size_t target = offset;
    if (origin == aiOrigin_CUR) target += position_;
    else if (origin == aiOrigin_END) target += size_;
    else if (origin != aiOrigin_SET) return aiReturn_FAILURE;
    WriteOut();
    position_ = target;
    return aiReturn_SUCCESS;
  }
  size_t Tell() const override { return position_; }
  size_t FileSize() const override { return size_; }
  void Flush() override { WriteOut(); }

 private:
  void Moved(size_t bytes) {
    position_ += bytes;
    if (position_ > size_) size_ = position_;
  }
  void Put(const void* data, size_t bytes, size_t at) {
    if (!failed_ && !WriteAllAt(file_.fd, data, bytes, static_cast<off_t>(at))) failed_ = true;
  }
  void WriteOut() {
    if (used_ > 0) Put(block_.get(), used_, block_start_);
    used_ = 0;
  }

  BlockFile file_;
  bool& failed_;
  std::unique_ptr<uint8_t[]> block_;
  size_t used_ = 0;
  size_t block_start_ = 0;  // where the gathered bytes go
  size_t position_ = 0;
  size_t size_ = 0;
};

// The files of the export: the names that Assimp is given in the output's
// folder are opened in the temporary folder instead, so that the files
// name each other and themselves as they will be called.
class CheckedIoSystem : public Assimp::DefaultIOSystem {
 public:
  CheckedIoSystem(std::string shown_folder, std::string folder, bool& failed)
      : shown_folder_(std::move(shown_folder)), folder_(std::move(folder)), failed_(failed) {}
  bool Exists(const char* name) const override { return DefaultIOSystem::Exists(Real(name).c_str()); }
  Assimp::IOStream* Open(const char* name, const char* mode) override {
    const bool writes = std::strpbrk(mode, "wa+") != nullptr;
    const std::string real = Real(name);
    BlockFile file;
    // Appending keeps what a file holds, and makes one that is missing.
    if (writes && std::strchr(mode, 'a') != nullptr) {
      OpenFile(file, real, kOpenReadWrite);
      if (TakeIoError() != 0) CreateFile(file, real);
    } else if (writes) {
      CreateFile(file, real);
    } else {
      OpenFile(file, real, kOpenReadOnly);
    }
    if (TakeIoError() != 0) {
      if (writes) failed_ = true;
      return nullptr;
    }
    return new CheckedStream(file, failed_);
  }
  void Close(Assimp::IOStream* stream) override { delete stream; }

 private:
  std::string Real(const char* name) const {
    const std::string_view path(name);
    if (path.size() <= shown_folder_.size() || path.compare(0, shown_folder_.size(), shown_folder_) != 0) return name;
    const std::string_view file = path.substr(shown_folder_.size());
    if (file.find('/') != std::string_view::npos) return name;
    return folder_ + "/" + std::string(file);
  }

  std::string shown_folder_;  // with its final '/', or empty for the current folder
  std::string folder_;
  bool& failed_;
};

// Code page 437 from 128 up, the characters of 3D Studio's DOS names.
constexpr std::string_view kCodePage437[128] = {
    "Ç", "ü", "é", "â", "ä", "à", "å", "ç", "ê", "ë", "è", "ï", "î", "ì", "Ä", "Å",
    "É", "æ", "Æ", "ô", "ö", "ò", "û", "ù", "ÿ", "Ö", "Ü", "¢", "£", "¥", "₧", "ƒ",
    "á", "í", "ó", "ú", "ñ", "Ñ", "ª", "º", "¿", "⌐", "¬", "½", "¼", "¡", "«", "»",
    "░", "▒", "▓", "│", "┤", "╡", "╢", "╖", "╕", "╣", "║", "╗", "╝", "╜", "╛", "┐",
    "└", "┴", "┬", "├", "─", "┼", "╞", "╟", "╚", "╔", "╩", "╦", "╠", "═", "╬", "╧",
    "╨", "╤", "╥", "╙", "╘", "╒", "╓", "╫", "╪", "┘", "┌", "█", "▄", "▌", "▐", "▀",
    "α", "ß", "Γ", "π", "Σ", "σ", "µ", "τ", "Φ", "Θ", "Ω", "δ", "∞", "φ", "ε", "∩",
    "≡", "±", "≥", "≤", "⌠", "⌡", "÷", "≈", "°", "∙", "·", "√", "ⁿ", "²", "■", "\u00A0",
};

bool IsUtf8(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    const auto lead = static_cast<uint8_t>(text[i]);
    const size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
    if (length == 0 || i + length > text.size()) return false;
    for (size_t k = 1; k < length; ++k)
      if ((static_cast<uint8_t>(text[i + k]) & 0xC0) != 0x80) return false;
    i += length;
  }
  return true;
}

// Every format keeps its names in UTF-8; a name that is not UTF-8 already
// comes from DOS.
std::string Utf8Name(const std::string& name) {
  if (IsUtf8(name)) return name;
  std::string out;
  for (const char ch : name) {
    const auto byte = static_cast<uint8_t>(ch);
    if (byte < 0x80) out += ch;
    else out += kCodePage437[byte - 0x80];
  }
  return out;
}

// Objects of one name (every scene that kolmmesh writes calls its mesh
// "Surface01") get a number after the first: formats that need unique ids
// would otherwise make them up by trying one number after another, for
// each object anew.
class UniqueNames {
 public:
  std::string Of(std::string name) {
    if (taken_.insert(name).second) return name;
    unsigned& next = next_[name];
    for (next = std::max(next, 2u);; ++next) {
      std::string numbered = name + "_" + std::to_string(next);
      if (taken_.insert(numbered).second) return numbered;
    }
  }

 private:
  std::unordered_set<std::string> taken_;
  std::unordered_map<std::string, unsigned> next_;
};

}  // namespace

aiVector3D ScenePosition(const AscVertex& v, bool y_up) {
  return y_up ? aiVector3D(v.x, v.z, -v.y) : aiVector3D(v.x, v.y, v.z);
}

AscVertex MiddleOf(const AscMesh& mesh) {
  float low[3] = {mesh.vertices[0].x, mesh.vertices[0].y, mesh.vertices[0].z};
  float high[3] = {low[0], low[1], low[2]};
  for (const AscVertex& v : mesh.vertices) {
    const float p[3] = {v.x, v.y, v.z};
    for (int k = 0; k < 3; ++k) {
      low[k] = std::min(low[k], p[k]);
      high[k] = std::max(high[k], p[k]);
    }
  }
  float middle[3];
  for (int k = 0; k < 3; ++k) middle[k] = static_cast<float>(std::round((double{low[k]} + high[k]) / 2));
  return {middle[0], middle[1], middle[2], 0, 0};
}

namespace {

// The mesh, its vertices less offset.
aiMesh* BuildMesh(const AscMesh& asc, const std::string& name, bool y_up, bool vertex_normals,
                  const AscVertex& offset) {
  auto* mesh = new aiMesh;
  mesh->mName.Set(name);
  mesh->mPrimitiveTypes = aiPrimitiveType_TRIANGLE;
  mesh->mMaterialIndex = 0;
  mesh->mNumVertices = static_cast<unsigned>(asc.vertices.size());
  mesh->mVertices = new aiVector3D[mesh->mNumVertices];
  for (unsigned i = 0; i < mesh->mNumVertices; ++i) {
    const AscVertex& v = asc.vertices[i];
    mesh->mVertices[i] = ScenePosition({v.x - offset.x, v.y - offset.y, v.z - offset.z, 0, 0}, y_up);
  }
  if (vertex_normals) {
    const std::vector<Vector3> normals = VertexNormals(asc);
    mesh->mNormals = new aiVector3D[mesh->mNumVertices];
    for (unsigned i = 0; i < mesh->mNumVertices; ++i)
      mesh->mNormals[i] = ScenePosition({normals[i].x, normals[i].y, normals[i].z, 0, 0}, y_up);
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

// Every face comes back, with some vertices: formats without indices store
// three for each face, some writers join the vertices that are alike.
bool ReadsBackAs(size_t faces, const std::string& extension, const std::string& path) {
  const std::filesystem::path alias = std::filesystem::path(path).parent_path() / (".read-back." + extension);
  Assimp::Importer importer;
  importer.SetIOHandler(new ReadBackIoSystem(alias.string(), path));
  const aiScene* back = importer.ReadFile(alias.string(), 0);
  if (back == nullptr) return false;
  const Counts read = CountsOf(*back);
  return read.faces == faces && read.vertices > 0;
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

bool WriteThreeMf(const aiScene& scene, const std::string& path) {
  std::string package;
  return BuildThreeMf(scene, package) && WriteWholeFile(path, package);
}

}  // namespace

std::vector<const ExportFormat*> OfferedFormats() {
  const Assimp::Exporter exporter;
  std::vector<const ExportFormat*> formats;
  for (size_t i = 0; i < exporter.GetExportFormatCount(); ++i)
    if (const ExportFormat* format = FindExportFormat(exporter.GetExportFormatDescription(i)->id))
      formats.push_back(format);
  return formats;
}

std::unique_ptr<aiScene> BuildScene(const AscScene& asc, bool y_up, bool vertex_normals, bool placed_by_node) {
  auto scene = std::make_unique<aiScene>();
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
  UniqueNames names;
  for (const AscMesh& mesh : asc.meshes) {
    if (mesh.faces.empty()) continue;
    const std::string name = names.Of(Utf8Name(mesh.name));
    const AscVertex offset = placed_by_node ? MiddleOf(mesh) : AscVertex{};
    scene->mMeshes[next] = BuildMesh(mesh, name, y_up, vertex_normals, offset);
    auto* node = new aiNode(name);
    aiMatrix4x4::Translation(ScenePosition(offset, y_up), node->mTransformation);
    node->mParent = scene->mRootNode;
    node->mNumMeshes = 1;
    node->mMeshes = new unsigned[1]{next};
    scene->mRootNode->mChildren[next] = node;
    ++next;
  }
  return scene;
}

bool ReadsBack(size_t faces, const ExportFormat& format, const std::string& path) {
  const QuietConsole quiet;
  return !format.reads_back || ReadsBackAs(faces, std::string(format.extension), path);
}

bool ReadsBack(const aiScene& scene, const ExportFormat& format, const std::string& path) {
  return ReadsBack(CountsOf(scene).faces, format, path);
}

bool ExportWithAssimp(aiScene& scene, const ExportFormat& format, const std::string& path, const std::string& folder) {
  const QuietConsole quiet;
  FitSceneToFormat(scene, format);
  const std::filesystem::path shown(path);
  const std::string shown_folder = shown.has_parent_path() ? shown.parent_path().string() + "/" : "";
  const std::string written = folder + "/" + shown.filename().string();
  bool failed = false;
  if (format.writer == Writer::kThreeMf) {
    if (!WriteThreeMf(scene, written)) return false;
  } else {
    // A stream still open when the export returns is closed with the exporter.
    Assimp::Exporter exporter;
    exporter.SetIOHandler(new CheckedIoSystem(shown_folder, folder, failed));
    if (exporter.Export(&scene, std::string(format.id), path) != aiReturn_SUCCESS || failed) return false;
  }
  if (format.fix == FileFix::kAsWritten) return ReadsBack(scene, format, written);
  // Assimp's importer of glTF would hold the file and a copy of the scene.
  const bool binary = format.fix == FileFix::kGltfBinary;
  const std::vector<std::string> sides = SideFileNames(shown.filename().string(), format);
  const std::string bin = sides.empty() ? "" : folder + "/" + sides.front();
  return DropUnusedExtensionsInFile(written, binary) && GltfReadsBack(written, binary, bin, CountsOf(scene).faces);
}
