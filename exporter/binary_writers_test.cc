/*
 * Writes a scene of three small meshes as binary STL and PLY and checks single numbers at offsets
 * worked out from the layouts. The fixture gives each test a temporary folder, and its Written
 * helper writes the file, has it read back and returns its bytes. The last test puts damaged bytes
 * in the file's place and expects the read-back to refuse them against the record of the good
 * file.
 */
#include "exporter/binary_writers.h"

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "exporter/export_formats.h"
#include "kit/output_file.h"

namespace {

// Copied with memcpy because the offset need not suit T: a PLY index starts one byte after its
// face. The number is taken in the machine's byte order, which has to be little-endian to match
// the files.
template <typename T>
T At(const std::string& bytes, size_t offset) {
  T value;
  std::memcpy(&value, bytes.data() + offset, sizeof value);
  return value;
}

class OwnBinary : public testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/kolm-binary-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(dir); }

  // The file of the format, written and read back.
  std::string Written(const AscScene& scene, const char* id) {
    const ExportFormat& format = *FindExportFormat(id);
    const std::string path = dir / "out";
    WrittenBytes written;
    EXPECT_TRUE(WriteOwnBinary(scene, format, path, written)) << id;
    EXPECT_TRUE(OwnBinaryReadsBack(scene, format, path, written)) << id;
    std::string bytes;
    EXPECT_TRUE(ReadWholeFile(path, bytes));
    EXPECT_EQ(bytes.size(), written.length);
    return bytes;
  }

  std::filesystem::path dir;
};

// Two meshes with faces around one without: a unit right triangle facing
// up, and one standing in the XZ plane facing +Y.
AscScene TwoTriangles() {
  AscScene scene;
  // The normal is the cross product of the edges from the first corner: (2,0,0) x (0,2,0) =
  // (0,0,4), so +Z.
  scene.meshes.push_back({"Flat", {{0, 0, 0, 0.25f, 0.5f}, {2, 0, 0, 1, 0}, {0, 2, 0, 0, 1}}, {{0, 1, 2}}, true});
  // Its one vertex would raise the PLY's count from 6 to 7 and shift the indices of the mesh after
  // it, were it not skipped.
  scene.meshes.push_back({"Empty", {{5, 5, 5, 0, 0}}, {}, true});
  // (0,0,3) x (3,0,0) = (0,9,0), so +Y.
  scene.meshes.push_back({"Wall", {{0, 0, 0, 0, 0}, {0, 0, 3, 0, 0}, {3, 0, 0, 0, 0}}, {{0, 1, 2}}, true});
  return scene;
}

TEST_F(OwnBinary, StlHoldsEveryFaceWithItsNormal) {
  const std::string stl = Written(TwoTriangles(), "stlb");
  ASSERT_EQ(stl.size(), 80u + 4 + 2 * 50);
  EXPECT_NE(stl.compare(0, 5, "solid"), 0);
  EXPECT_EQ(At<uint32_t>(stl, 80), 2u);
  // The normal, then corners a, b and c. The normals lie along the axes and come out exact, so
  // floats can be compared for equality.
  const float expected[2][12] = {
      {0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 2, 0},
      {0, 1, 0, 0, 0, 0, 0, 0, 3, 3, 0, 0},
  };
  for (size_t f = 0; f < 2; ++f) {
    // The faces start after 80 + 4 bytes, at 84 and 134; 48 bytes into each come the two attribute
    // bytes.
    const size_t start = 84 + 50 * f;
    for (size_t k = 0; k < 12; ++k) EXPECT_EQ(At<float>(stl, start + 4 * k), expected[f][k]) << f << " " << k;
    EXPECT_EQ(At<uint16_t>(stl, start + 48), 0u);
  }
}

TEST_F(OwnBinary, PlyNumbersTheVerticesAcrossMeshes) {
  const std::string ply = Written(TwoTriangles(), "plyb");
  const std::string header =
      "ply\nformat binary_little_endian 1.0\ncomment Kolm terrain\nelement vertex 6\n"
      "property float x\nproperty float y\nproperty float z\n"
      "property float nx\nproperty float ny\nproperty float nz\n"
      "property float s\nproperty float t\n"
      "element face 2\nproperty list uchar int vertex_index\nend_header\n";
  ASSERT_EQ(ply.compare(0, header.size(), header), 0) << ply.substr(0, header.size());
  // Six vertices of eight floats, three from each mesh with faces, and two faces of 13 bytes.
  ASSERT_EQ(ply.size(), header.size() + 6 * 32 + 2 * 13);
  // The first vertex: position, the flat face's normal, u and v.
  const float first[8] = {0, 0, 0, 0, 0, 1, 0.25f, 0.5f};
  for (size_t k = 0; k < 8; ++k) EXPECT_EQ(At<float>(ply, header.size() + 4 * k), first[k]) << k;
  // Vertex 3 is the wall's first, and its fifth float is the normal's y.
  EXPECT_EQ(At<float>(ply, header.size() + 3 * 32 + 4 * 4), 1.0f);  // the wall faces +Y
  const size_t faces = header.size() + 6 * 32;
  // The wall's own 0 1 2 are moved up by the three vertices of the flat mesh.
  const int32_t indices[2][3] = {{0, 1, 2}, {3, 4, 5}};
  for (size_t f = 0; f < 2; ++f) {
    EXPECT_EQ(At<uint8_t>(ply, faces + 13 * f), 3u);
    for (size_t k = 0; k < 3; ++k) EXPECT_EQ(At<int32_t>(ply, faces + 13 * f + 1 + 4 * k), indices[f][k]);
  }
}

TEST_F(OwnBinary, PlyLeavesOutTextureCoordinatesAMeshLacks) {
  AscScene scene = TwoTriangles();
  // One mesh without coordinates is enough: the flat one loses its own too, and each vertex
  // shrinks from 32 to 24 bytes.
  scene.meshes[2].mapped = false;
  const std::string ply = Written(scene, "plyb");
  EXPECT_EQ(ply.find("property float s"), std::string::npos);
  // 11 is the length of "end_header" and its line break.
  EXPECT_EQ(ply.size(), ply.find("end_header\n") + 11 + 6 * 24 + 2 * 13);
}

TEST(WriteOwnBinary, FailsWhereNoFileCanBeMade) {
  WrittenBytes written;
  // The folder does not exist, so BeginBlocks fails and no block is written.
  EXPECT_FALSE(WriteOwnBinary(TwoTriangles(), *FindExportFormat("stlb"), "/nonexistent-folder/out.stl", written));
}

// A file cut short, one with a byte changed, with a byte more, or of
// another scene's counts does not read back.
TEST_F(OwnBinary, DamagedFileDoesNotReadBack) {
  for (const char* id : {"stlb", "plyb"}) {
    const ExportFormat& format = *FindExportFormat(id);
    const std::string path = dir / "out";
    const std::string good = Written(TwoTriangles(), id);
    WrittenBytes written;
    // Written keeps its record to itself, so the file is made once more to get one to hold the
    // damaged files against.
    ASSERT_TRUE(WriteOwnBinary(TwoTriangles(), format, path, written));
    std::string changed = good;
    // One bit changed leaves the length right, so the CRC alone can tell.
    changed[good.size() / 2] ^= 1;
    for (const std::string& bytes : {good.substr(0, good.size() - 1), changed, good + '\0'}) {
      ASSERT_TRUE(WriteWholeFile(path, bytes));
      EXPECT_FALSE(OwnBinaryReadsBack(TwoTriangles(), format, path, written)) << id << " " << bytes.size();
    }
    ASSERT_TRUE(WriteWholeFile(path, good));
    AscScene more = TwoTriangles();
    // The file is whole again here, so length and CRC agree. The refusal has to come from the
    // header, which counts 2 faces where this scene has 3.
    more.meshes[0].faces.push_back({0, 1, 2});
    EXPECT_FALSE(OwnBinaryReadsBack(more, format, path, written)) << id;
    // A file that cannot be opened counts as not read back.
    EXPECT_FALSE(OwnBinaryReadsBack(TwoTriangles(), format, dir / "missing", written)) << id;
  }
}

}  // namespace
