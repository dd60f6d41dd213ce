/*
 * Writes small scenes into a fresh temporary folder, through Assimp or through the project's own
 * writers, and checks that the read-back accepts the whole file and refuses one that is cut,
 * altered or of another format. The fixture parses the text of a square into a scene before each
 * test, and a test exports first and damages the file afterwards. Further tests hold the own glTF
 * writer to Assimp's bytes, compare the table of formats with the ids Assimp registers, and run
 * the pruning of glTF extensions on JSON text alone, with no file involved.
 */
#include "exporter/assimp_scene.h"

#include <stdlib.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <set>
#include <stdexcept>
#include <string>

#include <assimp/Exporter.hpp>

#include "exporter/binary_writers.h"
#include "exporter/format_features.h"
#include "exporter/gltf_extensions.h"
#include "exporter/gltf_writer.h"
#include "kit/output_file.h"

namespace {

// Two triangles sharing an edge.
const char kSquare[] =
    "Named object: \"Square\"\r\nTri-mesh, Vertices: 4 Faces: 2\r\nVertex list:\r\n"
    "Vertex 0: X:0 Y:0 Z:1\r\nVertex 1: X:1 Y:0 Z:2\r\nVertex 2: X:0 Y:1 Z:3\r\nVertex 3: X:1 Y:1 Z:4\r\n"
    "Face list:\r\nFace 0: A:0 B:1 C:2\r\nFace 1: A:3 B:2 C:1\r\n";

// An id without a row throws, so a mistyped id stops the test with its name in the message instead
// of a null pointer being followed.
const ExportFormat& Format(std::string_view id) {
  const ExportFormat* format = FindExportFormat(id);
  if (format == nullptr) throw std::invalid_argument("no row for " + std::string(id));
  return *format;
}

// A set, because a directory iterator gives its entries in no fixed order. Comparing whole sets
// shows a file too many as well as one missing.
std::set<std::string> FilesIn(const std::filesystem::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.insert(entry.path().filename());
  return names;
}

// GoogleTest makes a new fixture object for each test, so a file damaged in one test cannot reach
// the next.
class ReadBack : public testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the folder's real name over the six X's, so this has to be a writable array
    // and not a pointer to a literal.
    char pattern[] = "/tmp/kolm-scene-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir = pattern;
    AscScene asc;
    // sizeof counts the literal's closing NUL, so one is taken off to pass the text alone.
    ASSERT_TRUE(ReadAscText(reinterpret_cast<const uint8_t*>(kSquare), sizeof kSquare - 1, asc));
    // The flags stand for Y up, vertex normals and placed by node, in that order. Tests that need
    // a row's own choices build another scene.
    scene = BuildScene(asc, false, true, false);
  }
  void TearDown() override { std::filesystem::remove_all(dir); }

  std::filesystem::path dir;
  std::unique_ptr<aiScene> scene;
};

// The importer is the format's, whatever the output is called.
TEST_F(ReadBack, AnyNameReadsBack) {
  for (const char* format : {"stlb", "obj", "plyb", "glb2", "3mf"}) {
    // The STL, for example, is called out-stlb.glb: an importer chosen by the file's ending would
    // try to read it as glTF.
    const std::string path = dir / (std::string("out-") + format + ".glb");
    ASSERT_TRUE(ExportWithAssimp(*scene, Format(format), path, dir.string())) << format;
    EXPECT_TRUE(ReadsBack(*scene, Format(format), path)) << format;
  }
}

TEST_F(ReadBack, CutFileDoesNotReadBack) {
  for (const char* format : {"stlb", "glb2", "3mf", "x"}) {
    const std::string path = dir / (std::string("cut.") + format);
    ASSERT_TRUE(ExportWithAssimp(*scene, Format(format), path, dir.string())) << format;
    // The start of the file stays good, so the loss has to be noticed at the end. The binary STL
    // of two faces shrinks from 184 to 164 bytes while its header still counts two; a 3mf, being a
    // ZIP archive, loses most of the end record that readers look for.
    std::filesystem::resize_file(path, std::filesystem::file_size(path) - 20);
    EXPECT_FALSE(ReadsBack(*scene, Format(format), path)) << format;
  }
}

// glTF's read-back: the container or the buffer cut, a length in the
// container changed, or a face more than the document counts.
TEST_F(ReadBack, DamagedGltfDoesNotReadBack) {
  const size_t faces = 2;
  for (const char* id : {"glb2", "gltf2"}) {
    const bool binary = std::string_view(id) == "glb2";
    const std::string path = dir / (binary ? "out.glb" : "out.gltf");
    const std::string bin = dir / "out.bin";
    ASSERT_TRUE(ExportWithAssimp(*scene, Format(id), path, dir.string())) << id;
    // Ties the constant to the scene, so that a refusal of faces + 1 below means three faces were
    // asked for where two exist.
    ASSERT_EQ(scene->mMeshes[0]->mNumFaces, faces);
    EXPECT_TRUE(GltfReadsBack(path, binary, bin, faces)) << id;
    EXPECT_FALSE(GltfReadsBack(path, binary, bin, faces + 1)) << id;
    // For gltf2 the buffer is cut and the JSON stays whole, so the damage can be found only by
    // looking at the second file.
    const std::string cut = binary ? path : bin;
    std::string bytes;
    ASSERT_TRUE(ReadWholeFile(cut, bytes));
    // Just the copy on disk is shortened; bytes keeps the whole content for the next kind of
    // damage.
    ASSERT_TRUE(WriteWholeFile(cut, bytes.substr(0, bytes.size() - 4)));
    EXPECT_FALSE(GltfReadsBack(path, binary, bin, faces)) << id;
    if (!binary) continue;
    // A GLB starts with magic, version and total length, four bytes each, so offset 8 is the
    // length's lowest byte. Flipping the bit worth 4 keeps the length a multiple of four, as the
    // container requires, but makes it disagree with the file's size.
    bytes[8] ^= 4;  // the container's length
    ASSERT_TRUE(WriteWholeFile(cut, bytes));
    EXPECT_FALSE(GltfReadsBack(path, binary, bin, faces)) << id;
  }
}

TEST_F(ReadBack, FileOfAnotherFormatDoesNotReadBack) {
  const std::string path = dir / "out.stl";
  ASSERT_TRUE(ExportWithAssimp(*scene, Format("plyb"), path, dir.string()));
  EXPECT_FALSE(ReadsBack(*scene, Format("stlb"), path));
}

// Each row as the export takes it: the files that go into the folder are
// the export and the side files its row names, wherever the output is
// shown, and what is written reads back where the row says so.
TEST_F(ReadBack, EveryRowWritesWhatItSays) {
  // The text is read again because the fixture keeps just the aiScene, while the own writers and
  // the per-row scenes start from an AscScene.
  AscScene asc;
  ASSERT_TRUE(ReadAscText(reinterpret_cast<const uint8_t*>(kSquare), sizeof kSquare - 1, asc));
  for (const ExportFormat& format : ExportFormats()) {
    const std::string what(format.id);
    // A folder for each id, since rows can give the same file name: stl and stlb both write
    // terrain.out, and leftovers would spoil the comparison of the folder's contents.
    const std::filesystem::path folder = dir / what;
    std::filesystem::create_directory(folder);
    // A row with a side file gets its own extension: gltf2 gives terrain.gltf with terrain.bin,
    // and obj gives terrain.obj with terrain.mtl. The others keep terrain.out.
    const std::string name = ExportName("terrain.out", format);
    std::set<std::string> expected = {name};
    for (const std::string& side : SideFileNames(name, format)) expected.insert(side);
    const std::string written = (folder / name).string();
    if (IsOwnBinaryFormat(format)) {
      WrittenBytes bytes;
      ASSERT_TRUE(WriteOwnBinary(asc, format, written, bytes)) << what;
      EXPECT_TRUE(OwnBinaryReadsBack(asc, format, written, bytes)) << what;
      // The check before this one compares the file with the writer's own record, so a mistake in
      // the layout would pass it. This one asks for the faces by the format's row.
      EXPECT_TRUE(ReadsBack(FaceCount(asc), format, written)) << what;
    } else {
      const std::unique_ptr<aiScene> fitted =
          BuildScene(asc, format.y_up, format.vertex_normals, format.placed_by_node);
      // The folder "shown" is never created here. The path names the output as the user would see
      // it, while the files must land in folder.
      ASSERT_TRUE(ExportWithAssimp(*fitted, format, "shown/" + name, folder.string())) << what;
    }
    EXPECT_EQ(FilesIn(folder), expected) << what;
    // A face more than the file holds is found missing by the importer.
    EXPECT_EQ(ReadsBack(FaceCount(asc) + 1, format, written), !format.reads_back) << what;
  }
}

// A map's mesh: a grid of 4 x 3 samples far from the origin, with its
// picture's coordinates.
AscMesh MapLikeMesh() {
  AscMesh mesh{"Terrain", {}, {}, true};
  // Rows run from the largest y down while v falls from 1 to 0. Sample r = 1, c = 2 gets x 5004.5,
  // y 7002.25, z 107 (13 % 4 = 1, times 7), u 2/3 and v 0.5. The uneven heights keep the normals
  // from being all alike.
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 4; ++c)
      mesh.vertices.push_back({5000.5f + 2 * c, 7000.25f + 2 * (2 - r), 100.0f + 7 * ((c * 5 + r * 3) % 4),
                               c / 3.0f, 1 - r / 2.0f});
  for (uint32_t r = 0; r < 2; ++r)
    for (uint32_t c = 0; c < 3; ++c) {
      // Four samples make a row, so the cell r = 1, c = 2 has nw 6, ne 7, sw 10 and se 11. Both
      // triangles share the diagonal from sw to ne and run counterclockwise seen from above, which
      // makes their normals point up.
      const uint32_t nw = r * 4 + c, ne = nw + 1, sw = nw + 4, se = sw + 1;
      mesh.faces.push_back({sw, se, ne});
      mesh.faces.push_back({sw, ne, nw});
    }
  return mesh;
}

// kolmexport's glTF of a map's mesh is, byte for byte, what Assimp's glTF
// writer makes of it, with and without a picture (of a length that is not
// a multiple of four).
TEST_F(ReadBack, OwnGltfIsAssimpsBytes) {
  AscScene asc;
  asc.meshes.push_back(MapLikeMesh());
  const std::string png = "\x89PNG\r\n\x1a\n not a picture, 31";
  for (const char* id : {"glb2", "gltf2"})
    for (const std::string& picture : {std::string(), png}) {
      const ExportFormat& format = Format(id);
      const std::string what = std::string(id) + (picture.empty() ? "" : " with a picture");
      const std::filesystem::path theirs = dir / "assimp", ours = dir / "own";
      // The folders are used again in each round, and files left from the one before, such as a
      // buffer or a picture, would be compared as if they were new.
      std::filesystem::remove_all(theirs);
      std::filesystem::remove_all(ours);
      std::filesystem::create_directory(theirs);
      std::filesystem::create_directory(ours);
      const std::string name = ExportName("map.out", format);
      const std::string image = TextureSideFile("map.out").string();
      // Built with the row's flags and not taken from the fixture: the bytes can agree only when
      // both writers start from the same mesh, axes and normals.
      const std::unique_ptr<aiScene> scene =
          BuildScene(asc, format.y_up, format.vertex_normals, format.placed_by_node);
      // Without a picture the row's place for it is overridden, as WriteExport does. The last
      // argument asks for clamping, the case in which WriteExport takes the own glTF writer.
      AddTexture(*scene, picture.empty() ? TexturePlace::kNone : format.texture, picture, image, true);
      ASSERT_TRUE(ExportWithAssimp(*scene, format, "shown/" + name, theirs.string())) << what;
      GltfFiles files;
      files.path = ours / name;
      const std::vector<std::string> sides = SideFileNames(name, format);
      // gltf2 names a buffer file, map.bin. glb2 has no side file, so both fields stay empty.
      if (!sides.empty()) {
        files.bin_name = sides.front();
        files.bin_path = ours / sides.front();
      }
      files.image_name = image;
      WrittenBytes written, bin_written;
      ASSERT_TRUE(WriteGltf(asc.meshes.front(), format, picture, files, written, bin_written)) << what;
      EXPECT_TRUE(GltfWrittenReadsBack(asc.meshes.front(), format, files, written, bin_written)) << what;
      // With the names compared here, the loop over Assimp's files also covers the own writer's.
      EXPECT_EQ(FilesIn(ours), FilesIn(theirs)) << what;
      for (const std::string& file : FilesIn(theirs)) {
        std::string a, b;
        ASSERT_TRUE(ReadWholeFile(theirs / file, a));
        ASSERT_TRUE(ReadWholeFile(ours / file, b));
        // Comparing inside EXPECT_TRUE keeps a failure from printing the contents of both files.
        EXPECT_TRUE(a == b) << what << " " << file;
      }
      // A byte changed is not what was written.
      std::string bytes;
      ASSERT_TRUE(ReadWholeFile(files.path, bytes));
      // The length stays as it was, so the change can be found only from the contents.
      bytes[bytes.size() / 2] ^= 1;
      ASSERT_TRUE(WriteWholeFile(files.path, bytes));
      EXPECT_FALSE(GltfWrittenReadsBack(asc.meshes.front(), format, files, written, bin_written)) << what;
    }
}

TEST(FormatIds, NoWriterThatNoReaderOpens) {
  std::vector<std::string> ids;
  for (const ExportFormat* format : OfferedFormats()) ids.emplace_back(format->id);
  for (const char* id : {"fbx", "gltf", "glb", "pbrt"}) EXPECT_EQ(std::count(ids.begin(), ids.end(), id), 0) << id;
  // A count of exactly one also catches an id that is offered twice.
  for (const char* id : {"fbxa", "glb2", "gltf2", "3mf", "stlb"}) EXPECT_EQ(std::count(ids.begin(), ids.end(), id), 1) << id;
}

// Every row is one of the installed Assimp's export ids, with its
// extension: the read-back picks the importer by it.
TEST(FormatIds, EveryRowIsAnIdOfAssimpWithItsExtension) {
  const Assimp::Exporter exporter;
  std::vector<std::string> ids;
  for (const ExportFormat* format : OfferedFormats()) ids.emplace_back(format->id);
  for (const ExportFormat& format : ExportFormats()) {
    EXPECT_EQ(std::count(ids.begin(), ids.end(), format.id), 1) << format.id;
    for (size_t i = 0; i < exporter.GetExportFormatCount(); ++i) {
      // Matched by id because extensions repeat: obj and objnomtl both end in obj.
      if (format.id == exporter.GetExportFormatDescription(i)->id) {
        EXPECT_EQ(format.extension, exporter.GetExportFormatDescription(i)->fileExtension) << format.id;
      }
    }
  }
}

// The result is compared as text and not as parsed JSON, so commas and white space count.
struct ExtensionCase {
  const char* before;
  const char* after;
};

TEST(DropUnusedExtensions, KeepsOnlyWhatIsUsed) {
  // A list left empty goes with its key and one comma: the comma after it when it stands first in
  // the object, the one before it, with the line break and indent, when it stands last. A name
  // stays when it is used as a key under "extensions", as B is, and A goes from the same list.
  const ExtensionCase cases[] = {
      {R"({"asset":{},"extensionsUsed":["KHR_materials_volume","FB_ngon_encoding"],"meshes":[]})",
       R"({"asset":{},"meshes":[]})"},
      {R"({"extensionsUsed" : [ "A" ], "asset":{}})", R"({"asset":{}})"},
      {"{\n  \"asset\": {},\n  \"extensionsUsed\": [\n    \"A\",\n    \"B\"\n  ]\n}",
       "{\n  \"asset\": {}\n}"},
      {R"({"extensionsUsed":["A","B"],"materials":[{"extensions":{"B":{}}}]})",
       R"({"extensionsUsed":["B"],"materials":[{"extensions":{"B":{}}}]})"},
      // A name that stands only as a value is not a use.
      {R"({"extensionsUsed":["A"],"x":"A"})", R"({"x":"A"})"},
      {R"({"asset":{}})", R"({"asset":{}})"},
  };
  for (const ExtensionCase& c : cases) {
    // The function edits the string in place, so each case works on its own copy.
    std::string json = c.before;
    DropUnusedExtensions(json);
    EXPECT_EQ(json, c.after) << c.before;
  }
}

}  // namespace
