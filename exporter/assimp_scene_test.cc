#include "exporter/assimp_scene.h"

#include <stdlib.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "exporter/gltf_extensions.h"

namespace {

// Two triangles sharing an edge.
const char kSquare[] =
    "Named object: \"Square\"\r\nTri-mesh, Vertices: 4 Faces: 2\r\nVertex list:\r\n"
    "Vertex 0: X:0 Y:0 Z:1\r\nVertex 1: X:1 Y:0 Z:2\r\nVertex 2: X:0 Y:1 Z:3\r\nVertex 3: X:1 Y:1 Z:4\r\n"
    "Face list:\r\nFace 0: A:0 B:1 C:2\r\nFace 1: A:3 B:2 C:1\r\n";

class ReadBack : public testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/kolm-scene-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir = pattern;
    AscScene asc;
    ASSERT_TRUE(ReadAscText(reinterpret_cast<const uint8_t*>(kSquare), sizeof kSquare - 1, asc));
    scene = BuildScene(asc, false, true);
  }
  void TearDown() override { std::filesystem::remove_all(dir); }

  std::filesystem::path dir;
  std::unique_ptr<aiScene> scene;
};

// The importer is the format's, whatever the output is called.
TEST_F(ReadBack, AnyNameReadsBack) {
  for (const char* format : {"stlb", "obj", "plyb", "glb2", "3mf"}) {
    const std::string path = dir / (std::string("out-") + format + ".glb");
    ASSERT_TRUE(ExportWithAssimp(*scene, format, path, dir.string())) << format;
    EXPECT_TRUE(ReadsBack(*scene, format, path)) << format;
  }
}

TEST_F(ReadBack, CutFileDoesNotReadBack) {
  for (const char* format : {"stlb", "glb2", "3mf", "x"}) {
    const std::string path = dir / (std::string("cut.") + format);
    ASSERT_TRUE(ExportWithAssimp(*scene, format, path, dir.string())) << format;
    std::filesystem::resize_file(path, std::filesystem::file_size(path) - 20);
    EXPECT_FALSE(ReadsBack(*scene, format, path)) << format;
  }
}

TEST_F(ReadBack, FileOfAnotherFormatDoesNotReadBack) {
  const std::string path = dir / "out.stl";
  ASSERT_TRUE(ExportWithAssimp(*scene, "plyb", path, dir.string()));
  EXPECT_FALSE(ReadsBack(*scene, "stlb", path));
}

TEST(FormatIds, NoWriterThatNoReaderOpens) {
  const std::vector<std::string> ids = ExportFormatIds();
  for (const char* id : {"fbx", "gltf", "glb", "pbrt"}) EXPECT_EQ(std::count(ids.begin(), ids.end(), id), 0) << id;
  for (const char* id : {"fbxa", "glb2", "gltf2", "3mf", "stlb"}) EXPECT_EQ(std::count(ids.begin(), ids.end(), id), 1) << id;
}

struct NameCase {
  const char* output;
  const char* format;
  const char* export_name;
  std::vector<std::string> side_files;
};

TEST(ExportName, FilesBesideTheExportAreNamedAfterTheOutput) {
  const NameCase cases[] = {
      {"terrain.obj", "obj", "terrain.obj", {"terrain.mtl"}},
      {"m", "obj", "m.obj", {"m.mtl"}},
      {"a.b.c", "obj", "a.b.obj", {"a.b.mtl"}},
      {".hidden", "obj", ".hidden.obj", {".hidden.mtl"}},
      {"terrain.glb", "gltf2", "terrain.gltf", {"terrain.bin"}},
      {"T.GLTF", "gltf2", "T.gltf", {"T.bin"}},
      {"m", "objnomtl", "m", {}},
      {"x.stl", "stlb", "x.stl", {}},
      {"x", "glb2", "x", {}},
  };
  for (const NameCase& c : cases) {
    const std::string name = ExportName(c.output, c.format);
    EXPECT_EQ(name, c.export_name) << c.output << " " << c.format;
    EXPECT_EQ(SideFileNames(name, c.format), c.side_files) << c.output << " " << c.format;
  }
}

struct ExtensionCase {
  const char* before;
  const char* after;
};

TEST(DropUnusedExtensions, KeepsOnlyWhatIsUsed) {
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
    std::string json = c.before;
    DropUnusedExtensions(json);
    EXPECT_EQ(json, c.after) << c.before;
  }
}

}  // namespace
