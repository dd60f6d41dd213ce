// kolmexport as users run it: the files it leaves, its console bytes, its
// exit code, and what Assimp's own command-line client reads back from
// every format it writes.
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "exporter/export_formats.h"
#include "tests/fixtures.h"
#include "tests/mesh_files.h"
#include "tests/tool_runner.h"

namespace {

const char kAssimp[] = "/usr/bin/assimp";
const std::string kOldContent = "an earlier export";

struct Grid {
  std::string text;  // the scene in kolmmesh's lines
  int vertices;
  int faces;
  float max_x, max_y, min_z, max_z;
};

// nx by ny vertices step apart, heights from a fixed pattern of bytes.
Grid MakeGrid(int nx, int ny, int step) {
  const auto height = [](int c, int r) { return 3 + (c * 37 + r * 11 + c * r) % 200; };
  Grid g{GridScene(nx, ny, step, step, height), nx * ny, 2 * (nx - 1) * (ny - 1),
         float(step * (nx - 1)), float(step * (ny - 1)), 255, 0};
  for (int r = 0; r < ny; ++r)
    for (int c = 0; c < nx; ++c) {
      g.min_z = std::min(g.min_z, float(height(c, r)));
      g.max_z = std::max(g.max_z, float(height(c, r)));
    }
  return g;
}

// The usage example of kolmmesh (319 199 10 10) and its largest mesh.
const Grid& UsageGrid() {
  static const Grid grid = MakeGrid(32, 20, 10);
  return grid;
}
const Grid& LargestGrid() {
  static const Grid grid = MakeGrid(160, 100, 2);
  return grid;
}

class Kolmexport : public testing::Test {
 protected:
  RunResult Run(const std::vector<std::string>& args, const RunOptions& options = {}) {
    return RunTool("kolmexport", args, dir.path(), options);
  }
  void WriteScene(const std::string& name, const std::string& text) { WriteFileBytes(dir / name, text); }
  ScratchDir dir;
};

TEST_F(Kolmexport, TooFewArgumentsShowTheUsage) {
  WriteScene("surface1.asc", UsageGrid().text);
  const RunResult run = Run({"surface1.asc", "surface1.glb"});
  EXPECT_EQ(run.exit_code, 1);
  const std::string head =
      "Kolm Exporter v1.0\r\n"
      "Written by the kolm authors\r\n"
      "\r\n"
      "\r\n"
      "Usage: KOLMEXPORT.EXE [infile] [outfile] [format] [option...]\r\n"
      "\r\n"
      "[format] is one of:\r\n";
  const std::string tail = "\r\nExample: KOLMEXPORT.EXE surface1.asc surface1.glb glb2\r\n";
  ASSERT_EQ(run.console.substr(0, head.size()), head);
  ASSERT_GE(run.console.size(), head.size() + tail.size());
  EXPECT_EQ(run.console.substr(run.console.size() - tail.size()), tail);
  // The ids are the installed Assimp's, in lines that fit the screen.
  const std::string ids = run.console.substr(head.size(), run.console.size() - head.size() - tail.size());
  std::set<std::string> offered;
  for (size_t at = 0, end; (at = ids.find_first_not_of(" \r\n", at)) != std::string::npos; at = end)
    offered.insert(ids.substr(at, (end = ids.find_first_of(" \r\n", at)) - at));
  for (const char* id : {"obj", "stl", "stlb", "ply", "plyb", "gltf2", "glb2", "collada", "3ds", "fbxa", "3mf"})
    EXPECT_EQ(offered.count(id), 1u) << id << " in\n" << ids;
  for (const char* id : {"fbx", "gltf", "glb", "pbrt"}) EXPECT_EQ(offered.count(id), 0u) << id << " in\n" << ids;
  for (size_t at = 0, end; (end = ids.find("\r\n", at)) != std::string::npos; at = end + 2)
    EXPECT_LE(end - at, 79u);
  EXPECT_EQ(FilesIn(dir.path()), std::set<std::string>{"surface1.asc"});
  EXPECT_EQ(Run({}).console.substr(0, head.size()), head);
}

TEST_F(Kolmexport, UnknownFormatComesBeforeTheFiles) {
  for (const char* word : {"glb3", "", "obj2", "wavefront", ".obj"}) {
    const RunResult run = Run({"missing.asc", "out.obj", word, "extra"});
    EXPECT_EQ(run.exit_code, 1) << word;
    EXPECT_EQ(run.console, "[format] parameter error!\r\n") << word;
  }
  EXPECT_TRUE(FilesIn(dir.path()).empty());
}

// Assimp writes these, but no reader opens what it writes (binary FBX,
// glTF 1.0) or the writer cannot work for a terrain (pbrt).
TEST_F(Kolmexport, FormatsThatNoReaderOpensAreRefused) {
  WriteScene("surface1.asc", UsageGrid().text);
  for (const char* format : {"fbx", "FBX", "gltf", "glb", "pbrt"}) {
    const RunResult run = Run({"surface1.asc", "out", format});
    EXPECT_EQ(run.exit_code, 1) << format;
    EXPECT_EQ(run.console, "[format] parameter error!\r\n") << format;
    EXPECT_EQ(run.errors, "") << format;
  }
  EXPECT_EQ(FilesIn(dir.path()), std::set<std::string>{"surface1.asc"});
}

TEST_F(Kolmexport, FormatIdsInAnyCase) {
  WriteScene("surface1.asc", UsageGrid().text);
  const RunResult run = Run({"surface1.asc", "surface1.glb", "GLB2"});
  EXPECT_EQ(run.exit_code, 0) << run.console;
  EXPECT_EQ(run.console, "");
  EXPECT_EQ(ReadFileBytes(dir / "surface1.glb").substr(0, 4), "glTF");
}

TEST_F(Kolmexport, MissingInput) {
  for (const char* name : {"missing.asc", "."}) {
    const RunResult run = Run({name, "out.stl", "stl"});
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.console, "Error opening input file!\r\n");
  }
  EXPECT_TRUE(FilesIn(dir.path()).empty());
}

// The arguments are the shell's, each whole: names with blanks are files
// of their own, and the files beside the output are named after all of it.
TEST_F(Kolmexport, NamesWithBlanksAreTakenWhole) {
  WriteScene("surface1.asc", UsageGrid().text);
  ASSERT_EQ(Run({"surface1.asc", "plain.stl", "stlb"}).exit_code, 0);
  mkdir((dir / "my exports").c_str(), 0755);
  WriteScene("my scene.asc", UsageGrid().text);
  RunResult run = Run({"my scene.asc", "my exports/my terrain.stl", "stl"});
  EXPECT_EQ(run.exit_code, 0) << run.console;
  EXPECT_EQ(run.console, "");
  run = Run({"my scene.asc", "my exports/my terrain.stl", "stlb"}, Keys("y"));
  EXPECT_EQ(run.console, Prompt("my exports/my terrain.stl") + "y\r\n");
  EXPECT_EQ(ReadFileBytes(dir / "my exports/my terrain.stl"), ReadFileBytes(dir / "plain.stl"));
  run = Run({"my scene.asc", "my exports/my terrain.gltf", "gltf2"});
  EXPECT_EQ(run.exit_code, 0) << run.console;
  EXPECT_NE(ReadFileBytes(dir / "my exports/my terrain.gltf").find("\"my terrain.bin\""), std::string::npos);
  EXPECT_EQ(FilesIn(dir / "my exports"),
            (std::set<std::string>{"my terrain.stl", "my terrain.gltf", "my terrain.bin"}));
}

// A quoted empty argument is an argument: an empty name is no file, an
// empty format none of the ids, and an empty word among the options is
// passed over.
TEST_F(Kolmexport, AnEmptyArgumentCounts) {
  WriteScene("surface1.asc", UsageGrid().text);
  RunResult run = Run({"", "out.stl", "stl"});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.console, "Error opening input file!\r\n");
  run = Run({"surface1.asc", "", "stl"});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.console, "Error opening output file!\r\n");
  run = Run({"surface1.asc", "out.stl", ""});
  EXPECT_EQ(run.console, "[format] parameter error!\r\n");
  EXPECT_EQ(FilesIn(dir.path()), std::set<std::string>{"surface1.asc"});
  run = Run({"surface1.asc", "out.stl", "stlb", "", "--solid", "5", ""});
  EXPECT_EQ(run.exit_code, 0) << run.console;
  EXPECT_EQ(FilesIn(dir.path()), (std::set<std::string>{"surface1.asc", "out.stl"}));
}

std::string Replaced(std::string s, const std::string& from, const std::string& to) {
  const size_t at = s.find(from);
  if (at != std::string::npos) s.replace(at, from.size(), to);
  return s;
}

struct BrokenInput {
  const char* what;
  std::string text;
};

class KolmexportBroken : public Kolmexport, public testing::WithParamInterface<BrokenInput> {};

// Refused whole: the message, exit code 1, and nothing new in the folder,
// also when the output existed and the user agreed to replace it.
TEST_P(KolmexportBroken, LeavesNoOutput) {
  WriteScene("broken.asc", GetParam().text);
  for (const char* format : {"glb2", "obj"}) {
    RunResult run = Run({"broken.asc", "out.glb", format});
    EXPECT_EQ(run.exit_code, 1) << format;
    EXPECT_EQ(run.console, "Error reading input file!\r\n") << format;
    EXPECT_EQ(FilesIn(dir.path()), std::set<std::string>{"broken.asc"});
  }
  WriteFileBytes(dir / "out.glb", kOldContent);
  const RunResult run = Run({"broken.asc", "out.glb", "glb2"}, Keys("y"));
  EXPECT_EQ(run.console, Prompt("out.glb") + "y\r\nError reading input file!\r\n");
  EXPECT_EQ(ReadFileBytes(dir / "out.glb"), kOldContent);
  EXPECT_EQ(FilesIn(dir.path()), (std::set<std::string>{"broken.asc", "out.glb"}));
}

const std::string& Usage() { return UsageGrid().text; }

INSTANTIATE_TEST_SUITE_P(
    Table, KolmexportBroken,
    testing::Values(
        BrokenInput{"empty", ""},
        BrokenInput{"more_vertices_counted", Replaced(Usage(), "Vertices:640", "Vertices:641")},
        BrokenInput{"fewer_faces_counted", Replaced(Usage(), "Faces:1178", "Faces:1177")},
        BrokenInput{"index_out_of_range", Replaced(Usage(), "A:0 B:1 C:32", "A:0 B:1 C:640")},
        BrokenInput{"number_too_large", Replaced(Usage(), "Z:3\r\n", "Z:1e40\r\n")},
        BrokenInput{"truncated_mid_line", Usage().substr(0, Usage().size() - 7)},
        BrokenInput{"truncated_at_a_line_end", Usage().substr(0, Usage().find("Face 600:"))},
        BrokenInput{"binary_junk", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\x01@", 20)},
        BrokenInput{"the_height_map_itself", std::string(64000, '\x80')}),
    [](const testing::TestParamInfo<BrokenInput>& info) { return std::string(info.param.what); });

TEST_F(Kolmexport, OutputThatCannotBeWritten) {
  WriteScene("surface1.asc", UsageGrid().text);
  WriteFileBytes(dir / "locked.obj", kOldContent);
  chmod((dir / "locked.obj").c_str(), 0444);
  mkdir((dir / "folder").c_str(), 0755);
  struct Case {
    const char* name;
    const char* keys;
    std::string console;
  };
  const Case cases[] = {
      {"locked.obj", "y", Prompt("locked.obj") + "y\r\nError opening output file!\r\n"},
      {"folder", "", "Error opening output file!\r\n"},
      {"missing/out.obj", "", "Error opening output file!\r\n"},
      // Asked about where /dev could take the temporary folder (as root).
      {"/dev/null", "y",
       (access("/dev", W_OK | X_OK) == 0 ? Prompt("/dev/null") + "y\r\n" : "") + "Error opening output file!\r\n"},
  };
  for (const Case& c : cases) {
    const RunResult run = Run({"surface1.asc", c.name, "obj"}, Keys(c.keys));
    EXPECT_EQ(run.exit_code, 1) << c.name;
    EXPECT_EQ(run.console, c.console) << c.name;
  }
  EXPECT_EQ(ReadFileBytes(dir / "locked.obj"), kOldContent);
  EXPECT_EQ(FilesIn(dir.path()), (std::set<std::string>{"surface1.asc", "locked.obj", "folder"}));
  EXPECT_TRUE(FilesIn(dir / "folder").empty());
}

TEST_F(Kolmexport, SceneWithoutFacesIsNotWritten) {
  WriteScene("flat.asc",
             "Ambient light color: Red=0.3 Green=0.3 Blue=0.3\r\n\r\n"
             "Named object: \"Surface01\"\r\nTri-mesh, Vertices:0 Faces:0\r\n"
             "Vertex list:\r\nFace list:\r\n");
  WriteScene("line.asc", MakeGrid(1, 20, 10).text);
  for (const char* input : {"flat.asc", "line.asc"}) {
    const RunResult run = Run({input, "out.obj", "obj"});
    EXPECT_EQ(run.exit_code, 1) << input;
    EXPECT_EQ(run.console, "Error writing output file!\r\n") << input;
  }
  EXPECT_EQ(FilesIn(dir.path()), (std::set<std::string>{"flat.asc", "line.asc"}));
}

TEST_F(Kolmexport, FilesBesideTheOutputKeepTheirNames) {
  WriteScene("surface1.asc", UsageGrid().text);
  mkdir((dir / "out").c_str(), 0755);
  ASSERT_EQ(Run({"surface1.asc", "out/terrain.obj", "obj"}).exit_code, 0);
  ASSERT_EQ(Run({"surface1.asc", "out/terrain.gltf", "gltf2"}).exit_code, 0);
  EXPECT_EQ(FilesIn(dir / "out"),
            (std::set<std::string>{"terrain.obj", "terrain.mtl", "terrain.gltf", "terrain.bin"}));
  EXPECT_NE(ReadFileBytes(dir / "out/terrain.obj").find("mtllib terrain.mtl"), std::string::npos);
  EXPECT_NE(ReadFileBytes(dir / "out/terrain.gltf").find("\"terrain.bin\""), std::string::npos);
}

// How each format comes back through Assimp's importer. Indexed formats
// keep the shared vertices; the others store three corners per face.
// Y-up formats hold the heights in Y and the rows towards -Z; 3D Studio's
// files stay Z up but Assimp's importer turns them to Y up as it reads.
enum Vertices { kShared, kPerCorner };
struct RoundTrip {
  const char* format;
  const char* extension;
  Vertices vertices;
  bool y_up_after_import;
};

const RoundTrip kRoundTrips[] = {
    {"obj", "obj", kPerCorner, true},     {"objnomtl", "obj", kPerCorner, true},
    {"stl", "stl", kPerCorner, false},    {"stlb", "stl", kPerCorner, false},
    {"ply", "ply", kShared, false},       {"plyb", "ply", kShared, false},
    {"gltf2", "gltf", kShared, true},     {"glb2", "glb", kShared, true},
    {"collada", "dae", kPerCorner, true},
    {"3ds", "3ds", kPerCorner, true},     {"fbxa", "fbx", kPerCorner, true},
    {"3mf", "3mf", kShared, false},       {"x3d", "x3d", kShared, true},
    {"x", "x", kPerCorner, true},         {"assbin", "assbin", kShared, false},
};

// Formats that this Assimp writes but cannot read back: their signature.
struct WriteOnly {
  const char* format;
  const char* extension;
  const char* starts_with;
};
const WriteOnly kWriteOnly[] = {
    {"stp", "stp", "ISO-10303-21;"},
    {"assxml", "assxml", "<?xml"},
    {"assjson", "json", "{"},
};

// The formats that this test knows, and every row of the exporter's table.
std::vector<std::string> EveryFormat() {
  std::vector<std::string> formats;
  for (const RoundTrip& t : kRoundTrips) formats.push_back(t.format);
  for (const WriteOnly& w : kWriteOnly) formats.push_back(w.format);
  for (const ExportFormat& format : ExportFormats())
    if (std::find(formats.begin(), formats.end(), format.id) == formats.end()) formats.emplace_back(format.id);
  return formats;
}

// A full disk while Assimp writes: the old file stays whole under its name.
TEST_F(Kolmexport, FailedWriteKeepsTheOldFile) {
  WriteScene("big.asc", LargestGrid().text);
  WriteFileBytes(dir / "big.ply", kOldContent);
  for (const std::string& format : EveryFormat()) {
    const RunResult run = Run({"big.asc", "big.ply", format}, Keys("y", 20000));
    EXPECT_EQ(run.exit_code, 1) << format;
    EXPECT_EQ(run.console, Prompt("big.ply") + "y\r\nError writing output file!\r\n") << format;
    EXPECT_EQ(ReadFileBytes(dir / "big.ply"), kOldContent) << format;
    EXPECT_EQ(FilesIn(dir.path()), (std::set<std::string>{"big.asc", "big.ply"})) << format;
  }
}

void ExpectNear(float actual, float expected, const std::string& what) {
  EXPECT_NEAR(actual, expected, 1e-3f) << what;
}

class KolmexportThroughAssimp : public Kolmexport {
 protected:
  void SetUp() override {
    ASSERT_TRUE(Installed(kAssimp));
  }

  void CheckEveryFormat(const Grid& grid) {
    WriteScene("scene.asc", grid.text);
    for (const RoundTrip& t : kRoundTrips) {
      const std::string name = std::string("out-") + t.format + "." + t.extension;
      const RunResult run = Run({"scene.asc", name, t.format});
      ASSERT_EQ(run.exit_code, 0) << t.format << run.console;
      EXPECT_EQ(run.console, "") << t.format;
      EXPECT_EQ(run.errors, "") << t.format;
      const Imported back = ImportWithAssimp(dir / name);
      ASSERT_TRUE(back.ok) << t.format;
      EXPECT_EQ(back.faces, grid.faces) << t.format;
      EXPECT_EQ(back.vertices, t.vertices == kShared ? grid.vertices : 3 * grid.faces) << t.format;
      const std::string what = t.format;
      // 3MF counts in millimetres; a scene unit is a metre.
      const float unit = what == "3mf" ? 1000 : 1;
      ExpectNear(back.min[0], 0, what + " min x");
      ExpectNear(back.max[0], unit * grid.max_x, what + " max x");
      if (t.y_up_after_import) {
        ExpectNear(back.min[1], grid.min_z, what + " min y");
        ExpectNear(back.max[1], grid.max_z, what + " max y");
        ExpectNear(back.min[2], -grid.max_y, what + " min z");
        ExpectNear(back.max[2], 0, what + " max z");
      } else {
        ExpectNear(back.min[1], 0, what + " min y");
        ExpectNear(back.max[1], unit * grid.max_y, what + " max y");
        ExpectNear(back.min[2], unit * grid.min_z, what + " min z");
        ExpectNear(back.max[2], unit * grid.max_z, what + " max z");
      }
    }
    for (const WriteOnly& w : kWriteOnly) {
      const std::string name = std::string("out-") + w.format + "." + w.extension;
      const RunResult run = Run({"scene.asc", name, w.format});
      ASSERT_EQ(run.exit_code, 0) << w.format << run.console;
      EXPECT_EQ(run.console, "") << w.format;
      EXPECT_EQ(run.errors, "") << w.format;
      EXPECT_EQ(ReadFileBytes(dir / name).substr(0, std::string(w.starts_with).size()), w.starts_with)
          << w.format;
    }
    for (const std::string& file : FilesIn(dir.path()))
      EXPECT_NE(file.substr(0, 12), ".kolmexport-") << file;
  }
};

TEST_F(KolmexportThroughAssimp, UsageExampleInEveryFormat) { CheckEveryFormat(UsageGrid()); }

// Each row of the exporter's table as a user meets it: the id is offered,
// the output and the file its row adds beside it are all that the folder
// gets, every face comes back through Assimp where the row has a read-back,
// and the picture goes where the row says (refused with the row's message).
TEST_F(KolmexportThroughAssimp, EveryRowDoesWhatItSays) {
  WriteScene("scene.asc", UsageGrid().text);
  ASSERT_EQ(RunTool("kolmmake", {"kolm1.klm", "20", "6", "128"}, dir.path()).exit_code, 0);
  ASSERT_EQ(RunTool("kolmview", {"kolm1.klm", "kolm1.png", "gray", "1"}, dir.path()).exit_code, 0);
  const std::string png = ReadFileBytes(dir / "kolm1.png");
  std::set<std::string> usage_words;
  std::istringstream usage(Run({}).console);
  for (std::string word; usage >> word;) usage_words.insert(word);
  for (const ExportFormat& format : ExportFormats()) {
    const std::string id(format.id);
    EXPECT_EQ(usage_words.count(id), 1u) << id;
    for (const bool textured : {false, true}) {
      const std::string folder = id + (textured ? "-textured" : "");
      mkdir((dir / folder).c_str(), 0755);
      const std::string output = folder + "/terrain." + std::string(format.extension);
      std::vector<std::string> args = {"scene.asc", output, id};
      if (textured) args.insert(args.end(), {"--texture", "kolm1.png"});
      const RunResult run = Run(args);
      const std::string what = id + (textured ? " --texture" : "");
      EXPECT_EQ(run.errors, "") << what;
      if (textured && format.texture == TexturePlace::kRefused) {
        EXPECT_EQ(run.exit_code, 1) << what;
        EXPECT_EQ(run.console, id + " cannot take a --texture!\r\n") << what;
        EXPECT_TRUE(FilesIn(dir / folder).empty()) << what;
        continue;
      }
      ASSERT_EQ(run.exit_code, 0) << what << run.console;
      EXPECT_EQ(run.console, "") << what;
      std::set<std::string> expected = {"terrain." + std::string(format.extension)};
      if (!format.side_file.empty()) expected.insert("terrain" + std::string(format.side_file));
      if (textured && format.texture == TexturePlace::kBeside) expected.insert("terrain.png");
      EXPECT_EQ(FilesIn(dir / folder), expected) << what;
      if (textured && format.texture == TexturePlace::kBeside) {
        EXPECT_EQ(ReadFileBytes(dir / (folder + "/terrain.png")), png) << what;
      }
      if (textured && format.texture == TexturePlace::kEmbedded) {
        EXPECT_NE(ReadFileBytes(dir / output).find(png), std::string::npos) << what;
      }
      if (format.reads_back) {
        const Imported back = ImportWithAssimp(dir / output);
        ASSERT_TRUE(back.ok) << what;
        EXPECT_EQ(back.faces, UsageGrid().faces) << what;
      }
    }
  }
}

// Two triangles that share no corner: Assimp is not to be told that the
// scene shares them, or its normals step refuses the STL and OBJ exports.
TEST_F(KolmexportThroughAssimp, TriangleSoupInEveryFormat) {
  Grid soup{"Named object: \"Soup\"\r\nTri-mesh, Vertices: 6 Faces: 2\r\nVertex list:\r\n"
            "Vertex 0: X:0 Y:0 Z:5\r\nVertex 1: X:10 Y:0 Z:5\r\nVertex 2: X:0 Y:10 Z:7\r\n"
            "Vertex 3: X:10 Y:10 Z:9\r\nVertex 4: X:0 Y:10 Z:6\r\nVertex 5: X:10 Y:1 Z:8\r\n"
            "Face list:\r\nFace 0: A:0 B:1 C:2\r\nFace 1: A:3 B:4 C:5\r\n",
            6, 2, 10, 10, 5, 9};
  CheckEveryFormat(soup);
}

TEST_F(KolmexportThroughAssimp, LargestMeshInEveryFormat) { CheckEveryFormat(LargestGrid()); }

TEST_F(KolmexportThroughAssimp, OneMeshPerNamedObject) {
  WriteScene("two.asc",
             "Ambient light color: Red=0.039216 Green=0.039216 Blue=0.039216\r\n\r\n"
             "Named object: \"Hill\"\r\nTri-mesh, Vertices: 3     Faces: 1\r\nVertex list:\r\n"
             "Vertex 0:  X:0.000000     Y:0.000000     Z:5.500000\r\n"
             "Vertex 1:  X:10.000000     Y:0.000000     Z:5.500000\r\n"
             "Vertex 2:  X:0.000000     Y:10.000000     Z:5.500000\r\n"
             "Face list:\r\nFace 0:    A:0 B:1 C:2 AB:1 BC:1 CA:1\r\nSmoothing:  1\r\n\r\n"
             "Named object: \"Light01\"\r\nDirect light\r\nPosition:  X:1 Y:2 Z:3\r\n\r\n"
             "Named object: \"Pit\"\r\nTri-mesh, Vertices: 3     Faces: 1\r\nVertex list:\r\n"
             "Vertex 0:  X:-4.000000     Y:-2.000000     Z:-1.250000\r\n"
             "Vertex 1:  X:-3.000000     Y:-2.000000     Z:-1.250000\r\n"
             "Vertex 2:  X:-4.000000     Y:-1.000000     Z:-1.250000\r\n"
             "Face list:\r\nFace 0:    A:0 B:1 C:2 AB:1 BC:1 CA:1\r\nMaterial:\"ROCK\"\r\n");
  ASSERT_EQ(Run({"two.asc", "two.glb", "glb2"}).exit_code, 0);
  const std::string out = Capture(std::string(kAssimp) + " info '" + (dir / "two.glb") + "' -r 2>&1");
  EXPECT_NE(out.find("\nMeshes:             2"), std::string::npos) << out;
  EXPECT_NE(out.find("(Hill): [3 / 0 / 1"), std::string::npos) << out;
  EXPECT_NE(out.find("(Pit): [3 / 0 / 1"), std::string::npos) << out;
  const Imported back = ImportWithAssimp(dir / "two.glb");
  ExpectNear(back.min[0], -4, "min x");
  ExpectNear(back.min[1], -1.25f, "min y");
  ExpectNear(back.max[1], 5.5f, "max y");
  ExpectNear(back.min[2], -10, "min z");
  ExpectNear(back.max[2], 2, "max z");
}

// The whole chain from a seed, as the README runs it.
TEST_F(KolmexportThroughAssimp, ChainFromASeed) {
  ASSERT_EQ(RunTool("kolmmake", {"kolm1.klm", "20", "6", "128"}, dir.path()).exit_code, 0);
  ASSERT_EQ(RunTool("kolmsoft", {"kolm1.klm", "kolm2.klm"}, dir.path()).exit_code, 0);
  ASSERT_EQ(RunTool("kolmmesh", {"kolm2.klm", "surface1.asc", "319", "199", "10", "10"}, dir.path()).exit_code, 0);
  const RunResult run = Run({"surface1.asc", "surface1.glb", "glb2"});
  ASSERT_EQ(run.exit_code, 0) << run.console;
  EXPECT_EQ(run.console, "");
  // The heights that the scene holds, read from its vertex lines.
  const std::string scene = ReadFileBytes(dir / "surface1.asc");
  float low = 255, high = 0;
  for (size_t at = 0; (at = scene.find(" Z:", at)) != std::string::npos; ++at) {
    const float z = std::strtof(scene.c_str() + at + 3, nullptr);
    low = std::min(low, z);
    high = std::max(high, z);
  }
  const Imported back = ImportWithAssimp(dir / "surface1.glb");
  ASSERT_TRUE(back.ok);
  EXPECT_EQ(back.vertices, 640);
  EXPECT_EQ(back.faces, 1178);
  ExpectNear(back.min[0], 0, "min x");
  ExpectNear(back.max[0], 310, "max x");
  ExpectNear(back.min[1], low, "min y");
  ExpectNear(back.max[1], high, "max y");
  ExpectNear(back.min[2], -190, "min z");
  ExpectNear(back.max[2], 0, "max z");
  EXPECT_LT(low, high);
}

// The 3MF model part, as a slicer unpacks it.
TEST_F(Kolmexport, ThreeMfHoldsTheScenesColour) {
  WriteScene("surface1.asc", UsageGrid().text);
  ASSERT_EQ(Run({"surface1.asc", "surface1.3mf", "3mf"}).exit_code, 0);
  const std::string model = Capture(
      "python3 -c 'import sys, zipfile; sys.stdout.write(zipfile.ZipFile(sys.argv[1]).read(\"3D/3DModel.model\").decode())' '" +
      (dir / "surface1.3mf") + "' 2>&1");
  EXPECT_NE(model.find("<base name=\"Terrain\" displaycolor=\"#CCCCCCFF\"/>"), std::string::npos) << model.substr(0, 600);
  EXPECT_NE(model.find("<model unit=\"millimeter\""), std::string::npos) << model.substr(0, 600);
  EXPECT_NE(model.find("<object id=\"2\" type=\"model\" name=\"Surface01\" pid=\"1\" pindex=\"0\">"),
            std::string::npos);
}

const std::string kTestsDir = KOLM_TESTS_DIR;

// The Khronos validator's verdict on each glTF 2 form: no error, no warning,
// and nothing to note (an extension declared but never used would be one)
// but the texture coordinates, which wait for a picture (--texture).
TEST_F(Kolmexport, GltfPassesTheKhronosValidator) {
  const std::string validator = kTestsDir + "/node_modules/gltf-validator/package.json";
  ASSERT_TRUE(Installed(validator));
  WriteScene("surface1.asc", UsageGrid().text);
  for (const char* name : {"surface1.glb", "surface1.gltf"}) {
    const RunResult run = Run({"surface1.asc", name, std::string(name).ends_with("glb") ? "glb2" : "gltf2"});
    ASSERT_EQ(run.exit_code, 0) << name;
    const std::string report = Capture("node '" + kTestsDir + "/gltf_validate.js' '" + (dir / name) + "' 2>&1");
    EXPECT_EQ(report,
              "errors 0 warnings 0 infos 1 hints 0\n"
              "UNUSED_OBJECT /meshes/0/primitives/0/attributes/TEXCOORD_0: This object may be unused.\n")
        << name;
  }
  EXPECT_EQ(ReadFileBytes(dir / "surface1.gltf").find("extensionsUsed"), std::string::npos);
}

// What Blender makes of each format that it imports: every face, and the
// material's grey where the format carries a colour. (Blender reads no
// text FBX, and its X3D importer does not run on Debian's Python.)
TEST_F(Kolmexport, BlenderImportsTheExports) {
  ASSERT_TRUE(Installed("/usr/bin/blender"));
  WriteScene("surface1.asc", UsageGrid().text);
  struct Case {
    const char* format;
    const char* name;
    bool coloured;
  };
  const Case cases[] = {
      {"glb2", "glb2.glb", true},   {"gltf2", "gltf2.gltf", true}, {"obj", "obj.obj", true},
      {"collada", "dae.dae", true}, {"stl", "stl.stl", false},      {"stlb", "stlb.stl", false},
      {"ply", "ply.ply", false},    {"plyb", "plyb.ply", false},
  };
  std::string files;
  for (const Case& c : cases) {
    ASSERT_EQ(Run({"surface1.asc", c.name, c.format}).exit_code, 0) << c.format;
    files += " '" + (dir / c.name) + "'";
  }
  const std::string out = Capture("cd '" + dir.path() + "' && HOME='" + dir.path() +
                                  "' blender -b --factory-startup -noaudio --python '" + kTestsDir +
                                  "/blender_import.py' --" + files + " 2>&1");
  for (const Case& c : cases) {
    const std::string line = "IMPORTED " + (dir / c.name) + " 1 1178 ";
    const size_t at = out.find(line);
    ASSERT_NE(at, std::string::npos) << c.format << "\n" << out;
    if (c.coloured) {
      EXPECT_EQ(out.substr(at + line.size(), 17), "0.800 0.800 0.800") << c.format;
    }
  }
}

// A pipe that goes on after the end mark: the scene ends there.
TEST_F(Kolmexport, EndMarkEndsAPipe) {
  WriteScene("surface1.asc", UsageGrid().text);
  const std::string out = Capture("cd '" + dir.path() + "' && (cat surface1.asc; printf '\\032'; cat /dev/zero) | timeout 20 '" +
                                  ToolPath("kolmexport") + "' /dev/stdin surface1.glb glb2; echo \"exit $?\"");
  EXPECT_EQ(out, "exit 0\n");
  EXPECT_EQ(ReadFileBytes(dir / "surface1.glb").substr(0, 4), "glTF");
}

// The longest line, 1024 bytes, with either line end.
TEST_F(Kolmexport, LongestLineWithEitherLineEnd) {
  const std::string line = "Vertex 0: X:0 Y:0 Z:3";
  for (const char* end : {"\r\n", "\n"}) {
    std::string text = Replaced(UsageGrid().text, line + "\r\n", line + std::string(1024 - line.size(), ' ') + "\r\n");
    for (size_t at = 0; (at = text.find("\r\n", at)) != std::string::npos; at += std::string(end).size())
      text.replace(at, 2, end);
    WriteScene("long.asc", text);
    const RunResult run = Run({"long.asc", "long.stl", "stlb"}, Keys("y"));
    EXPECT_EQ(run.exit_code, 0) << run.console;
  }
}

struct SideCase {
  const char* output;
  const char* format;
  std::set<std::string> files;  // what the folder holds afterwards
  const char* reference;        // how the output names its side file
};

// The files beside the output are named after it, without its extension,
// inside the output's folder and nowhere else.
TEST_F(Kolmexport, SideFilesAreNamedAfterTheOutput) {
  WriteScene("surface1.asc", UsageGrid().text);
  const SideCase cases[] = {
      {"m", "obj", {"m", "m.mtl"}, "mtllib m.mtl"},
      {"a.b.c", "obj", {"a.b.c", "a.b.mtl"}, "mtllib a.b.mtl"},
      {"t", "gltf2", {"t", "t.bin"}, "\"t.bin\""},
      {"terrain.glb", "gltf2", {"terrain.glb", "terrain.bin"}, "\"terrain.bin\""},
  };
  for (const SideCase& c : cases) {
    mkdir((dir / "out").c_str(), 0755);
    const RunResult run = Run({"surface1.asc", std::string("out/") + c.output, c.format});
    EXPECT_EQ(run.exit_code, 0) << c.output << run.console;
    EXPECT_EQ(FilesIn(dir / "out"), c.files) << c.output;
    EXPECT_NE(ReadFileBytes(dir / ("out/" + std::string(c.output))).find(c.reference), std::string::npos) << c.output;
    EXPECT_EQ(FilesIn(dir.path()), (std::set<std::string>{"surface1.asc", "out"})) << c.output;
    std::filesystem::remove_all(dir / "out");
  }
}

// A file that the export would add beside the output has the output's
// guard, and every question comes before anything is written.
TEST_F(Kolmexport, SideFilesAreAskedAbout) {
  WriteScene("surface1.asc", UsageGrid().text);
  const std::string old_mtl = "newmtl Rock";
  struct Case {
    const char* output;
    const char* format;
    const char* side;
    const char* keys;
    std::string console;
    bool written;
  };
  const Case cases[] = {
      {"m.obj", "obj", "m.mtl", "n", Prompt("m.mtl") + "n\r\n\r\n", false},
      {"m.obj", "obj", "m.mtl", "y", Prompt("m.mtl") + "y\r\n", true},
      {"terrain.gltf", "gltf2", "terrain.bin", "n", Prompt("terrain.bin") + "n\r\n\r\n", false},
  };
  for (const Case& c : cases) {
    WriteFileBytes(dir / c.side, old_mtl);
    const RunResult run = Run({"surface1.asc", c.output, c.format}, Keys(c.keys));
    EXPECT_EQ(run.console, c.console) << c.side;
    EXPECT_EQ(run.exit_code, c.written ? 0 : 1) << c.side;
    EXPECT_EQ(ReadFileBytes(dir / c.side) == old_mtl, !c.written) << c.side;
    EXPECT_EQ(PathExists(dir / c.output), c.written) << c.side;
    std::filesystem::remove(dir / c.output);
    std::filesystem::remove(dir / c.side);
  }
  // Both exist: the output is asked about first, and a no for the second
  // leaves the first as it was.
  WriteFileBytes(dir / "m.obj", kOldContent);
  WriteFileBytes(dir / "m.mtl", old_mtl);
  RunResult run = Run({"surface1.asc", "m.obj", "obj"}, Keys("yn"));
  EXPECT_EQ(run.console, Prompt("m.obj") + "y\r\n" + Prompt("m.mtl") + "n\r\n\r\n");
  EXPECT_EQ(ReadFileBytes(dir / "m.obj"), kOldContent);
  EXPECT_EQ(ReadFileBytes(dir / "m.mtl"), old_mtl);
  // One that cannot be written is refused, and nothing is written.
  std::filesystem::remove(dir / "m.obj");
  chmod((dir / "m.mtl").c_str(), 0444);
  run = Run({"surface1.asc", "m.obj", "obj"}, Keys("y"));
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.console, Prompt("m.mtl") + "y\r\nError opening output file!\r\n");
  EXPECT_EQ(ReadFileBytes(dir / "m.mtl"), old_mtl);
  // An output that the format's side file would overwrite.
  run = Run({"surface1.asc", "x.mtl", "obj"});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.console, "Error opening output file!\r\n");
  EXPECT_EQ(FilesIn(dir.path()), (std::set<std::string>{"surface1.asc", "m.mtl"}));
}

struct stat StatOf(const std::string& path) {
  struct stat info = {};
  lstat(path.c_str(), &info);
  return info;
}

// What the user had under the output's name stays what it was: a file
// keeps its mode, a symbolic link stays a link and its file gets the
// export, a file with two names has the export under both.
TEST_F(Kolmexport, ReplacingKeepsWhatTheUserHad) {
  WriteScene("surface1.asc", UsageGrid().text);
  const size_t stl_size = 84 + 50 * 1178;
  for (const mode_t mode : {0600, 0640, 0664}) {
    WriteFileBytes(dir / "private.stl", kOldContent);
    chmod((dir / "private.stl").c_str(), mode);
    ASSERT_EQ(Run({"surface1.asc", "private.stl", "stlb"}, Keys("y")).exit_code, 0);
    EXPECT_EQ(StatOf(dir / "private.stl").st_mode & 07777, mode);
    EXPECT_EQ(ReadFileBytes(dir / "private.stl").size(), stl_size);
  }
  mkdir((dir / "store").c_str(), 0755);
  WriteFileBytes(dir / "store/real.stl", kOldContent);
  ASSERT_EQ(symlink("store/real.stl", (dir / "link.stl").c_str()), 0);
  ASSERT_EQ(symlink("store/new.stl", (dir / "dangling.stl").c_str()), 0);
  WriteFileBytes(dir / "one.stl", kOldContent);
  ASSERT_EQ(link((dir / "one.stl").c_str(), (dir / "two.stl").c_str()), 0);
  for (const char* name : {"link.stl", "dangling.stl", "one.stl"}) {
    const RunResult run = Run({"surface1.asc", name, "stlb"}, Keys("y"));
    EXPECT_EQ(run.exit_code, 0) << name << run.console;
  }
  EXPECT_TRUE(S_ISLNK(StatOf(dir / "link.stl").st_mode));
  EXPECT_TRUE(S_ISLNK(StatOf(dir / "dangling.stl").st_mode));
  EXPECT_EQ(ReadFileBytes(dir / "store/real.stl").size(), stl_size);
  EXPECT_EQ(ReadFileBytes(dir / "store/new.stl").size(), stl_size);
  EXPECT_EQ(ReadFileBytes(dir / "two.stl").size(), stl_size);
  EXPECT_EQ(StatOf(dir / "one.stl").st_ino, StatOf(dir / "two.stl").st_ino);
  for (const std::string& file : FilesIn(dir.path()))
    EXPECT_NE(file.substr(0, 12), ".kolmexport-") << file;
}

// In a folder that cannot take the new file, the refusal comes before any
// question about the file that is there.
TEST_F(Kolmexport, FolderThatCannotBeWrittenIsRefusedFirst) {
  WriteScene("surface1.asc", UsageGrid().text);
  mkdir((dir / "locked").c_str(), 0755);
  WriteFileBytes(dir / "locked/out.obj", kOldContent);
  chmod((dir / "locked/out.obj").c_str(), 0666);
  chmod((dir / "surface1.asc").c_str(), 0644);
  chmod((dir / "locked").c_str(), 0555);
  RunOptions options = Keys("y");
  // Root writes into any folder: it runs the tool as nobody.
  options.as_nobody = geteuid() == 0;
  const RunResult run = Run({"surface1.asc", "locked/out.obj", "obj"}, options);
  chmod((dir / "locked").c_str(), 0755);
  if (run.exit_code == 126 || run.exit_code == 127) GTEST_SKIP() << "nobody cannot run the tool here";
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.console, "Error opening output file!\r\n");
  EXPECT_EQ(ReadFileBytes(dir / "locked/out.obj"), kOldContent);
}

// Names are text in the formats that hold them: markup characters in an
// object's name, a name from DOS in code page 437, two objects of one name.
TEST_F(KolmexportThroughAssimp, ObjectNamesComeOutAsText) {
  std::string scene;
  for (const char* name : {"A&B <c> 'q'", "H\xe9he", "Hill", "Hill"})
    scene += std::string("Named object: \"") + name +
             "\"\r\nTri-mesh, Vertices: 3 Faces: 1\r\nVertex list:\r\n"
             "Vertex 0: X:0 Y:0 Z:1\r\nVertex 1: X:1 Y:0 Z:1\r\nVertex 2: X:0 Y:1 Z:1\r\n"
             "Face list:\r\nFace 0: A:0 B:1 C:2\r\n";
  WriteScene("names.asc", scene);
  for (const char* format : {"x3d", "collada", "assxml"})
    ASSERT_EQ(Run({"names.asc", std::string("names.") + format, format}).exit_code, 0) << format;
  ASSERT_EQ(Run({"names.asc", "names.glb", "glb2"}).exit_code, 0);
  for (const char* format : {"x3d", "collada", "assxml"}) {
    const std::string parsed = Capture("python3 -c 'import sys, xml.dom.minidom; xml.dom.minidom.parse(sys.argv[1])' '" +
                                       (dir / "names.") + format + "' 2>&1; echo \"exit $?\"");
    EXPECT_EQ(parsed, "exit 0\n") << format;
  }
  const std::string out = Capture(std::string(kAssimp) + " info '" + (dir / "names.glb") + "' -r 2>&1");
  for (const char* name : {"(A&B <c> 'q')", "(H\u0398he)", "(Hill)", "(Hill_2)"})
    EXPECT_NE(out.find(name), std::string::npos) << name << "\n" << out;
  ASSERT_TRUE(Installed(kTestsDir + "/node_modules/gltf-validator/package.json"));
  const std::string report = Capture("node '" + kTestsDir + "/gltf_validate.js' '" + (dir / "names.glb") + "' 2>&1");
  // Nothing but each mesh's texture coordinates, which wait for a picture.
  std::string expected = "errors 0 warnings 0 infos 4 hints 0\n";
  for (int mesh = 0; mesh < 4; ++mesh)
    expected += "UNUSED_OBJECT /meshes/" + std::to_string(mesh) +
                "/primitives/0/attributes/TEXCOORD_0: This object may be unused.\n";
  EXPECT_EQ(report, expected);
}

// Assimp's own dumps record the file as the user named it.
TEST_F(Kolmexport, DumpsNameTheOutputItself) {
  WriteScene("surface1.asc", UsageGrid().text);
  for (const char* format : {"assxml", "assbin"}) {
    const std::string name = std::string("dump.") + format;
    ASSERT_EQ(Run({"surface1.asc", name, format}).exit_code, 0) << format;
    const std::string dump = ReadFileBytes(dir / name);
    EXPECT_EQ(dump.find(".kolmexport-"), std::string::npos) << format;
    EXPECT_NE(dump.find(name), std::string::npos) << format;
  }
}

// So many objects that the export cannot have the memory it needs: the
// family's message, and nothing left behind, whichever allocation fails.
TEST_F(Kolmexport, OutOfMemory) {
#ifdef KOLM_SANITIZED
  GTEST_SKIP() << "the sanitizers' allocator does not run under an address-space limit";
#endif
  std::string scene;
  for (int i = 0; i < 10000; ++i)
    scene += "Named object: \"Surface01\"\r\nTri-mesh, Vertices: 3 Faces: 1\r\nVertex list:\r\n"
             "Vertex 0: X:" + std::to_string(i) + " Y:0 Z:0\r\nVertex 1: X:1 Y:0 Z:0\r\nVertex 2: X:0 Y:1 Z:1\r\n"
             "Face list:\r\nFace 0: A:0 B:1 C:2\r\n";
  WriteScene("many.asc", scene);
  int refused = 0;
  for (const char* format : {"glb2", "obj", "3mf"})
    for (const long megabytes : {48, 100, 150}) {
      RunOptions options;
      options.memory_limit = megabytes << 20;
      const RunResult run = Run({"many.asc", "many.out", format}, options);
      const std::string what = std::string(format) + " " + std::to_string(megabytes) + " MB";
      if (run.exit_code == 0) {
        std::filesystem::remove(dir / "many.out");
        std::filesystem::remove(dir / "many.mtl");
      } else {
        ++refused;
        EXPECT_EQ(run.exit_code, 1) << what;
        EXPECT_EQ(run.console, "Not enough memory!\r\n") << what;
      }
      EXPECT_EQ(run.errors, "") << what;
      EXPECT_EQ(FilesIn(dir.path()), std::set<std::string>{"many.asc"}) << what;
    }
  EXPECT_GT(refused, 0);
}

// A disk that fills up during the export: the normal failure, and nothing
// left on the disk. Root mounts a small file system in a mount namespace
// of this test's own.
TEST_F(Kolmexport, FullDisk) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to mount a small file system";
  if (unshare(CLONE_NEWNS) != 0 || mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
    GTEST_SKIP() << "no mount namespace here";
  const std::string small = dir / "small";
  mkdir(small.c_str(), 0755);
  ASSERT_EQ(mount("tmpfs", small.c_str(), "tmpfs", 0, "size=256k"), 0);
  WriteScene("big.asc", LargestGrid().text);
  for (const std::string& format : EveryFormat()) {
    const RunResult run = Run({"big.asc", "small/big.out", format});
    EXPECT_EQ(run.exit_code, 1) << format;
    EXPECT_EQ(run.console, "Error writing output file!\r\n") << format;
    EXPECT_EQ(run.errors, "") << format;
    EXPECT_TRUE(FilesIn(small).empty()) << format;
  }
  umount2(small.c_str(), MNT_DETACH);
}

}  // namespace
