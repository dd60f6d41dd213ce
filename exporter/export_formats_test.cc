#include "exporter/export_formats.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

// The user names a format in any case: no two rows may differ only in it.
TEST(ExportFormats, EachIdOnceInAnyCase) {
  std::set<std::string> seen;
  for (const ExportFormat& format : ExportFormats()) {
    std::string lower(format.id);
    for (char& ch : lower) ch = static_cast<char>(ch >= 'A' && ch <= 'Z' ? ch - 'A' + 'a' : ch);
    EXPECT_TRUE(seen.insert(lower).second) << format.id;
    EXPECT_EQ(FindExportFormat(format.id), &format);
    EXPECT_FALSE(format.extension.empty() || format.extension.starts_with('.')) << format.id;
    EXPECT_TRUE(format.side_file.empty() || format.side_file.starts_with('.')) << format.id;
  }
  EXPECT_EQ(FindExportFormat("fbx"), nullptr);
  EXPECT_EQ(FindExportFormat("GLB2"), nullptr);
}

// The writers of the .ASC scene take no Assimp scene: what only the Assimp
// scene carries (the turn to Y up, a picture, the names, a unit's
// declaration, a fixed file) cannot be asked of them.
TEST(ExportFormats, WritersOfTheAscSceneNeedNothingOfTheAssimpScene) {
  for (const ExportFormat& format : ExportFormats()) {
    if (format.writer != Writer::kBinaryStl && format.writer != Writer::kBinaryPly) continue;
    EXPECT_FALSE(format.y_up) << format.id;
    EXPECT_EQ(format.texture, TexturePlace::kNone) << format.id;
    EXPECT_EQ(format.names, Names::kAsTheyAre) << format.id;
    EXPECT_NE(format.unit, Unit::kDeclaredMetre) << format.id;
    EXPECT_EQ(format.fix, FileFix::kAsWritten) << format.id;
    EXPECT_TRUE(format.side_file.empty()) << format.id;
  }
}

TEST(ExportFormats, UnitsPerMetre) {
  EXPECT_EQ(UnitsPerMetre(*FindExportFormat("3mf")), 1000);
  EXPECT_EQ(UnitsPerMetre(*FindExportFormat("fbxa")), 1);
  EXPECT_EQ(UnitsPerMetre(*FindExportFormat("glb2")), 1);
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
    const std::string name = ExportName(c.output, *FindExportFormat(c.format));
    EXPECT_EQ(name, c.export_name) << c.output << " " << c.format;
    EXPECT_EQ(SideFileNames(name, *FindExportFormat(c.format)), c.side_files) << c.output << " " << c.format;
  }
}

}  // namespace
