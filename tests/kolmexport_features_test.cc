// kolmexport's options as users run them, on scenes that the chain makes:
// the usage and --help, option errors before any file is touched, the
// texture beside the output, the closed solid (checked by its edges and by
// admesh, the mesh checker that slicers grew from), the simplification's
// bound at every point of the original grid, the scale and the units; and
// the files in the Khronos glTF validator and in Blender.
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/mesh_files.h"
#include "tests/tool_runner.h"

namespace {

std::string Prompt(const std::string& name) { return "File \"" + name + "\" already exist! Rewrite? [y/n] "; }

const std::string kTestsDir = KOLM_TESTS_DIR;

// The vertices of a scene in kolmmesh's lines.
std::vector<Point> SceneVertices(const std::string& scene) {
  std::vector<Point> points;
  for (size_t at = 0; (at = scene.find("\nVertex ", at)) != std::string::npos; ++at) {
    Point p{};
    int index = 0;
    if (std::sscanf(scene.c_str() + at + 1, "Vertex %d: X:%f Y:%f Z:%f", &index, &p.x, &p.y, &p.z) == 4)
      points.push_back(p);
  }
  return points;
}

class KolmexportOptions : public testing::Test {
 protected:
  // The chain of the README: the map, its picture, the usage example's
  // mesh and the largest one.
  void SetUp() override {
    ASSERT_EQ(RunTool("kolmmake", {"kolm1.klm", "20", "6", "128"}, dir.path()).exit_code, 0);
    ASSERT_EQ(RunTool("kolmsoft", {"kolm1.klm", "kolm2.klm"}, dir.path()).exit_code, 0);
    ASSERT_EQ(RunTool("kolmmesh", {"kolm2.klm", "surface1.asc", "319", "199", "10", "10"}, dir.path()).exit_code, 0);
    ASSERT_EQ(RunTool("kolmmesh", {"kolm2.klm", "big.asc", "319", "199", "2", "2"}, dir.path()).exit_code, 0);
    ASSERT_EQ(RunTool("kolmview", {"kolm2.klm", "kolm2.png", "screen", "1"}, dir.path()).exit_code, 0);
  }
  RunResult Run(const std::vector<std::string>& args, const RunOptions& options = {}) {
    return RunTool("kolmexport", args, dir.path(), options);
  }
  ScratchDir dir;
};

TEST_F(KolmexportOptions, HelpShowsTheUsageWithExitCodeZero) {
  const RunResult usage = Run({});
  EXPECT_EQ(usage.exit_code, 1);
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"--help"}, {"surface1.asc", "out.glb", "glb2", "--help"}, {"surface1.asc", "--help", "nonsense"}}) {
    const RunResult help = Run(args);
    EXPECT_EQ(help.exit_code, 0) << args[0];
    EXPECT_EQ(help.console, usage.console);
  }
  for (const char* line : {"Usage: KOLMEXPORT.EXE [infile] [outfile] [format] [option...]\r\n",
                           "\r\n[option] is any of:\r\n", "  --texture FILE ", "  --solid DEPTH ",
                           "  --scale SX,SY,SZ ", "  --max-error E ", "  --help "})
    EXPECT_NE(usage.console.find(line), std::string::npos) << line;
  EXPECT_EQ(FilesIn(dir.path()).count("out.glb"), 0u);
}

// Refused with one line and exit code 1 before the output is looked at: an
// existing output is neither asked about nor changed, and nothing is added.
TEST_F(KolmexportOptions, OptionErrorsComeBeforeAnyFile) {
  WriteFileBytes(dir / "out.stl", "old");
  WriteFileBytes(dir / "picture.txt", "not a picture at all, but long enough to be one");
  const struct {
    std::vector<std::string> options;
    const char* message;
  } cases[] = {
      {{"--solid"}, "--solid parameter error!"},
      {{"--solid", "0"}, "--solid parameter error!"},
      {{"--solid=-1"}, "--solid parameter error!"},
      {{"--scale", "1,2"}, "--scale parameter error!"},
      {{"--scale", "1,", "2,", "3"}, "--scale parameter error!"},
      {{"--scale=0,1,1"}, "--scale parameter error!"},
      {{"--max-error", "x"}, "--max-error parameter error!"},
      {{"--texture"}, "--texture parameter error!"},
      {{"--textures", "kolm2.png"}, "Unknown option --textures!"},
      {{"-t", "kolm2.png"}, "Unknown option -t!"},
      {{"--solid", "5", "--bogus"}, "Unknown option --bogus!"},
      {{"--texture", "missing.png"}, "Error opening texture file!"},
      {{"--texture", "."}, "Error opening texture file!"},
      {{"--texture", "picture.txt"}, "Error reading texture file!"},
      {{"--texture", "surface1.asc"}, "Error reading texture file!"},
  };
  const std::set<std::string> before = FilesIn(dir.path());
  for (const auto& c : cases) {
    std::vector<std::string> args = {"surface1.asc", "out.stl", "stlb"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const RunResult run = Run(args, Keys("y"));
    EXPECT_EQ(run.exit_code, 1) << c.options[0];
    EXPECT_EQ(run.console, std::string(c.message) + "\r\n") << c.options[0];
    EXPECT_EQ(run.errors, "");
  }
  // The format is checked first, as without options.
  EXPECT_EQ(Run({"surface1.asc", "out.stl", "stlx", "--solid"}).console, "[format] parameter error!\r\n");
  EXPECT_EQ(FilesIn(dir.path()), before);
  EXPECT_EQ(ReadFileBytes(dir / "out.stl"), "old");
}

// An option among the three parameters is not taken for a file or the
// format: the message says where options go, and nothing is touched. A
// file's name may still start with a single -.
TEST_F(KolmexportOptions, OptionsBeforeTheParametersAreRefused) {
  WriteFileBytes(dir / "o.stl", "old");
  const std::set<std::string> before = FilesIn(dir.path());
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"--solid", "5", "surface1.asc", "o.stl", "stlb"},
           {"--solid=5", "surface1.asc", "o.stl", "stlb"},
           {"surface1.asc", "--scale", "2,2,2", "o.stl", "stlb"},
           {"surface1.asc", "o.stl", "--texture=kolm2.png", "stlb"},
           {"--bogus", "surface1.asc", "o.stl", "stlb", "--solid", "5"},
           {"--max-error", "1", "missing.asc", "o.stl", "nonsense"}}) {
    const RunResult run = Run(args, Keys("y"));
    EXPECT_EQ(run.exit_code, 1) << args[0] << " " << args[1];
    EXPECT_EQ(run.console, "Options go after [infile] [outfile] [format]!\r\n") << args[0] << " " << args[1];
    EXPECT_EQ(run.errors, "");
  }
  EXPECT_EQ(FilesIn(dir.path()), before);
  EXPECT_EQ(ReadFileBytes(dir / "o.stl"), "old");
  WriteFileBytes(dir / "-1.asc", ReadFileBytes(dir / "surface1.asc"));
  const RunResult run = Run({"-1.asc", "-1.stl", "stlb", "--solid", "5"});
  EXPECT_EQ(run.exit_code, 0) << run.console;
  EXPECT_TRUE(PathExists(dir / "-1.stl"));
}

TEST_F(KolmexportOptions, SolidAndSimplificationNeedOneGrid) {
  // Two objects: two grids side by side.
  const std::string one = ReadFileBytes(dir / "surface1.asc");
  const size_t object = one.find("Named object:");
  WriteFileBytes(dir / "two.asc", one + one.substr(object));
  // A grid with one face turned over its cell's other diagonal.
  std::string cut = one;
  const size_t face = cut.find("Face 0: A:0 B:1 C:32");
  ASSERT_NE(face, std::string::npos);
  cut.replace(face, 20, "Face 0: A:0 B:1 C:33");
  WriteFileBytes(dir / "cut.asc", cut);
  for (const char* scene : {"two.asc", "cut.asc"}) {
    RunResult run = Run({scene, "out.stl", "stlb", "--solid", "5"});
    EXPECT_EQ(run.exit_code, 1) << scene;
    EXPECT_EQ(run.console, "--solid needs a single height-field grid!\r\n") << scene;
    run = Run({scene, "out.stl", "stlb", "--max-error", "1"});
    EXPECT_EQ(run.console, "--max-error needs a single height-field grid!\r\n") << scene;
    EXPECT_EQ(FilesIn(dir.path()).count("out.stl"), 0u);
  }
  // Without either option such scenes are written as they are.
  EXPECT_EQ(Run({"two.asc", "out.stl", "stlb"}).exit_code, 0);
}

TEST_F(KolmexportOptions, TextureEmbeddedOrBesideTheOutput) {
  const std::string png = ReadFileBytes(dir / "kolm2.png");
  ASSERT_EQ(Run({"surface1.asc", "t.glb", "glb2", "--texture", "kolm2.png"}).exit_code, 0);
  EXPECT_NE(ReadFileBytes(dir / "t.glb").find(png), std::string::npos) << "the PNG inside the glb";
  EXPECT_NE(ReadFileBytes(dir / "t.glb").find("\"image/png\""), std::string::npos);
  ASSERT_EQ(Run({"surface1.asc", "t.obj", "obj", "--texture=kolm2.png"}).exit_code, 0);
  EXPECT_EQ(ReadFileBytes(dir / "t.png"), png);
  EXPECT_NE(ReadFileBytes(dir / "t.mtl").find("map_Kd t.png"), std::string::npos);
  ASSERT_EQ(Run({"surface1.asc", "g.gltf", "gltf2", "--texture", "kolm2.png"}).exit_code, 0);
  EXPECT_EQ(ReadFileBytes(dir / "g.png"), png);
  EXPECT_NE(ReadFileBytes(dir / "g.gltf").find("\"uri\": \"g.png\""), std::string::npos);
  // A format without textured materials gets no picture beside it.
  ASSERT_EQ(Run({"surface1.asc", "s.stl", "stlb", "--texture", "kolm2.png"}).exit_code, 0);
  EXPECT_EQ(FilesIn(dir.path()).count("s.png"), 0u);
  // Without the option the material stays plain.
  ASSERT_EQ(Run({"surface1.asc", "p.obj", "obj"}).exit_code, 0);
  EXPECT_EQ(ReadFileBytes(dir / "p.mtl").find("map_Kd"), std::string::npos);
  EXPECT_EQ(FilesIn(dir.path()).count("p.png"), 0u);
  // The picture that already lies beside the output under its name is
  // named as it is, neither asked about nor copied over itself.
  ASSERT_EQ(Run({"surface1.asc", "kolm2.obj", "obj", "--texture", "kolm2.png"}, Keys("")).exit_code, 0);
  EXPECT_EQ(ReadFileBytes(dir / "kolm2.png"), png);
  EXPECT_NE(ReadFileBytes(dir / "kolm2.mtl").find("map_Kd kolm2.png"), std::string::npos);
}

// A picture that is cut or damaged is refused before anything is asked or
// written, whether it would go inside the output or be copied beside it.
TEST_F(KolmexportOptions, DamagedTextureTouchesNothing) {
  const std::string png = ReadFileBytes(dir / "kolm2.png");
  ASSERT_GT(png.size(), 1000u);
  std::string flipped = png;
  flipped[png.size() / 2] = static_cast<char>(flipped[png.size() / 2] ^ 0x01);
  const struct {
    const char* what;
    std::string bytes;
  } pictures[] = {
      {"the first 1000 bytes", png.substr(0, 1000)},
      {"the first 40 bytes", png.substr(0, 40)},
      {"without its IEND chunk", png.substr(0, png.size() - 12)},
      {"one byte changed", flipped},
  };
  const std::map<std::string, std::string> old = {
      {"t.glb", "old glb"}, {"t.obj", "old obj"}, {"t.mtl", "old mtl"}, {"t.png", "old png"}};
  for (const auto& [name, bytes] : old) WriteFileBytes(dir / name, bytes);
  for (const auto& picture : pictures) {
    WriteFileBytes(dir / "damaged.png", picture.bytes);
    const std::set<std::string> before = FilesIn(dir.path());
    for (const char* format : {"glb2", "obj"}) {
      const RunResult run = Run({"surface1.asc", std::string("t.") + (format[0] == 'g' ? "glb" : "obj"), format,
                                 "--texture", "damaged.png"},
                                Keys("yyyy"));
      EXPECT_EQ(run.exit_code, 1) << picture.what << " " << format;
      EXPECT_EQ(run.console, "Error reading texture file!\r\n") << picture.what << " " << format;
      EXPECT_EQ(run.errors, "") << picture.what << " " << format;
      EXPECT_EQ(FilesIn(dir.path()), before) << picture.what << " " << format;
      for (const auto& [name, bytes] : old) EXPECT_TRUE(ReadFileBytes(dir / name) == bytes) << picture.what << " " << name;
    }
  }
}

// No reader takes back the picture that Assimp's X3D writer names, so x3d
// refuses --texture before the picture or any other file is looked at;
// without it x3d is written as ever.
TEST_F(KolmexportOptions, X3dTakesNoTexture) {
  WriteFileBytes(dir / "terrain.x3d", "old x3d");
  const std::set<std::string> before = FilesIn(dir.path());
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"surface1.asc", "terrain.x3d", "x3d", "--texture", "kolm2.png"},
           {"surface1.asc", "terrain.x3d", "X3D", "--texture=kolm2.png", "--solid", "5"},
           {"missing.asc", "terrain.x3d", "x3d", "--texture", "missing.png"}}) {
    const RunResult run = Run(args, Keys("y"));
    EXPECT_EQ(run.exit_code, 1) << args[0] << " " << args[2];
    EXPECT_EQ(run.console, "x3d cannot take a --texture!\r\n") << args[0] << " " << args[2];
    EXPECT_EQ(run.errors, "");
  }
  EXPECT_EQ(FilesIn(dir.path()), before);
  EXPECT_EQ(ReadFileBytes(dir / "terrain.x3d"), "old x3d");
  const RunResult plain = Run({"surface1.asc", "terrain.x3d", "x3d"}, Keys("y"));
  EXPECT_EQ(plain.exit_code, 0) << plain.console;
  EXPECT_NE(ReadFileBytes(dir / "terrain.x3d").find("<IndexedFaceSet"), std::string::npos);
}

// The copy beside the output is one of its side files: an existing file of
// its name is asked about before anything is written.
TEST_F(KolmexportOptions, TheCopyBesideTheOutputIsAskedAbout) {
  WriteFileBytes(dir / "t.png", "mine");
  RunResult run = Run({"surface1.asc", "t.obj", "obj", "--texture", "kolm2.png"}, Keys("n"));
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.console, Prompt("t.png") + "n\r\n\r\n");
  EXPECT_EQ(ReadFileBytes(dir / "t.png"), "mine");
  EXPECT_FALSE(PathExists(dir / "t.obj"));
  run = Run({"surface1.asc", "t.obj", "obj", "--texture", "kolm2.png"}, Keys("y"));
  EXPECT_EQ(run.exit_code, 0) << run.console;
  EXPECT_EQ(ReadFileBytes(dir / "t.png"), ReadFileBytes(dir / "kolm2.png"));
}

// The solid's bottom, its closed edges, what admesh (the checker that
// slicers grew from) finds in it, and what the slicer Slic3r makes of it.
TEST_F(KolmexportOptions, SolidIsClosedAndFacesOutward) {
  for (const char* checker : {"/usr/bin/admesh", "/usr/bin/slic3r"})
    if (access(checker, X_OK) != 0) FAIL() << checker << " is missing: run scripts/install-deps.sh";
  for (const char* scene : {"surface1.asc", "big.asc"}) {
    for (const char* extra : {"", "--max-error=2"}) {
      std::vector<std::string> args = {scene, "solid.stl", "stlb", "--solid", "4"};
      if (*extra) args.push_back(extra);
      const RunResult run = Run(args, Keys("y"));
      ASSERT_EQ(run.exit_code, 0) << run.console;
      const Mesh mesh = ReadBinaryStl(ReadFileBytes(dir / "solid.stl"));
      ASSERT_FALSE(mesh.points.empty());
      float lowest_vertex = 1e9f, bottom = 1e9f;
      for (const Point& p : SceneVertices(ReadFileBytes(dir / scene))) lowest_vertex = std::min(lowest_vertex, p.z);
      for (const Point& p : mesh.points) bottom = std::min(bottom, p.z);
      EXPECT_EQ(bottom, lowest_vertex - 4) << scene << extra;
      EXPECT_GT(ClosedVolume(mesh), 0) << scene << extra;
      const std::string report = Capture("/usr/bin/admesh '" + dir / "solid.stl" + "' 2>&1");
      for (const char* line : {"Total disconnected facets        :     0                   0",
                               "Number of parts       :     1", "Degenerate facets     :     0",
                               "Edges fixed           :     0",
                               "Backwards edges       :     0", "Normals fixed         :     0"})
        EXPECT_NE(report.find(line), std::string::npos) << scene << extra << ": " << line << " in\n" << report;
      // Slic3r mends what it takes: the facets it counts are the file's only
      // when there was nothing to mend.
      const std::string info = Capture("/usr/bin/slic3r --info '" + dir / "solid.stl" + "' 2>&1");
      EXPECT_NE(info.find("number_of_facets = " + std::to_string(mesh.corners.size() / 3) + "\n"), std::string::npos)
          << info;
      EXPECT_NE(info.find("manifold = yes\nnumber_of_parts =  1\n"), std::string::npos) << info;
    }
  }
}

// Every point of the original grid against the simplified surface, each
// found under its face seen from above, for bounds from tight to loose;
// the console tells the counts, and the outline stays.
TEST_F(KolmexportOptions, SimplificationStaysWithinTheBoundAtEveryPoint) {
  const std::vector<Point> grid = SceneVertices(ReadFileBytes(dir / "big.asc"));
  ASSERT_EQ(grid.size(), 16000u);
  size_t previous = 31482;
  for (const char* bound : {"0", "0.5", "2", "8"}) {
    unlink((dir / "s.ply").c_str());
    const RunResult run = Run({"big.asc", "s.ply", "ply", "--max-error", bound});
    ASSERT_EQ(run.exit_code, 0) << run.console;
    const Mesh mesh = ReadAsciiPly(ReadFileBytes(dir / "s.ply"));
    const size_t faces = mesh.corners.size() / 3;
    char counts[64];
    std::snprintf(counts, sizeof counts, "Faces 31482 before, %5zu after\r\n", faces);
    EXPECT_EQ(run.console, std::string("Simplifying Faces...\r\n") + counts) << bound;
    EXPECT_LE(faces, previous) << bound;
    previous = faces;
    const float limit = std::strtof(bound, nullptr);
    // The grid's points lie 2 apart: each face looks at those in its box.
    std::map<std::pair<int, int>, float> height;
    for (const Point& p : grid) height[{int(p.x) / 2, int(p.y) / 2}] = p.z;
    std::set<std::pair<int, int>> under;
    double worst = 0;
    for (size_t f = 0; f < mesh.corners.size(); f += 3) {
      const Point &a = mesh.points[mesh.corners[f]], &b = mesh.points[mesh.corners[f + 1]],
                  &c = mesh.points[mesh.corners[f + 2]];
      const double area = (double(b.x) - a.x) * (double(c.y) - a.y) - (double(c.x) - a.x) * (double(b.y) - a.y);
      for (int y = int(std::min({a.y, b.y, c.y})) / 2; y <= int(std::max({a.y, b.y, c.y})) / 2; ++y)
        for (int x = int(std::min({a.x, b.x, c.x})) / 2; x <= int(std::max({a.x, b.x, c.x})) / 2; ++x) {
          const double px = 2 * x, py = 2 * y;
          const double wa = ((double(b.x) - px) * (double(c.y) - py) - (double(c.x) - px) * (double(b.y) - py)) / area;
          const double wb = ((double(c.x) - px) * (double(a.y) - py) - (double(a.x) - px) * (double(c.y) - py)) / area;
          const double wc = 1 - wa - wb;
          if (wa < -1e-6 || wb < -1e-6 || wc < -1e-6) continue;
          under.insert({x, y});
          worst = std::max(worst, std::abs(wa * a.z + wb * b.z + wc * c.z - height.at({x, y})));
        }
    }
    const size_t outside = grid.size() - under.size();
    EXPECT_EQ(outside, 0u) << bound;
    EXPECT_LE(worst, limit + 1e-4) << bound;
    std::printf("--max-error %s: %zu faces, worst vertical error %.4f\n", bound, faces, worst);
  }
  EXPECT_LT(previous, 31482u / 3);
}


TEST_F(KolmexportOptions, ScaleMultipliesAndUnitsAreMetres) {
  ASSERT_EQ(Run({"surface1.asc", "s.ply", "ply", "--scale", "2,-0.5,3"}).exit_code, 0);
  ASSERT_EQ(Run({"surface1.asc", "p.ply", "ply"}).exit_code, 0);
  const Mesh scaled = ReadAsciiPly(ReadFileBytes(dir / "s.ply"));
  const Mesh plain = ReadAsciiPly(ReadFileBytes(dir / "p.ply"));
  std::set<Point> expected, got(scaled.points.begin(), scaled.points.end());
  for (const Point& p : plain.points) expected.insert({2 * p.x, -0.5f * p.y, 3 * p.z});
  EXPECT_EQ(got.size(), 640u);
  EXPECT_TRUE(got == expected);
  // Mirrored by the one negative factor, the faces are turned to keep
  // facing up.
  for (size_t f = 0; f < scaled.corners.size(); f += 3) {
    const Point &a = scaled.points[scaled.corners[f]], &b = scaled.points[scaled.corners[f + 1]],
                &c = scaled.points[scaled.corners[f + 2]];
    ASSERT_GT((b.x - a.x) * (c.y - a.y) - (c.x - a.x) * (b.y - a.y), 0) << "face " << f / 3;
  }
  // 3MF counts in millimetres, FBX declares the metre in centimetres.
  ASSERT_EQ(Run({"surface1.asc", "m.3mf", "3mf", "--scale=0.5,0.5,0.5"}).exit_code, 0);
  const std::string model = Capture("unzip -p '" + dir / "m.3mf" + "' 3D/3DModel.model");
  EXPECT_NE(model.find("<model unit=\"millimeter\""), std::string::npos);
  EXPECT_NE(model.find("<vertex x=\"155000\" y=\"0\" z=\""), std::string::npos) << model.substr(0, 600);
  ASSERT_EQ(Run({"surface1.asc", "m.fbx", "fbxa"}).exit_code, 0);
  EXPECT_NE(ReadFileBytes(dir / "m.fbx").find("P: \"UnitScaleFactor\", \"double\", \"Number\", \"\", 100\n"),
            std::string::npos);
}


struct Facet {
  Point normal, corners[3];
};

// An STL file's facets, binary or text.
std::vector<Facet> StlFacets(const std::string& bytes) {
  std::vector<Facet> facets;
  if (bytes.compare(0, 6, "solid ") == 0) {
    std::istringstream in(bytes);
    std::string word;
    while (in >> word) {
      if (word == "normal") {
        facets.emplace_back();
        in >> facets.back().normal.x >> facets.back().normal.y >> facets.back().normal.z;
      }
      if (word != "loop" || facets.empty()) continue;
      for (Point& corner : facets.back().corners) in >> word >> corner.x >> corner.y >> corner.z;
    }
    return facets;
  }
  const Mesh mesh = ReadBinaryStl(bytes);
  facets.resize(mesh.corners.size() / 3);
  for (size_t f = 0; f < facets.size(); ++f) {
    std::memcpy(&facets[f].normal, bytes.data() + 84 + 50 * f, 12);
    for (int k = 0; k < 3; ++k) facets[f].corners[k] = mesh.points[mesh.corners[3 * f + k]];
  }
  return facets;
}

// The chain's scene with heights of 3e38 and -3e38 by turns: floats, which
// the reader takes, but whose differences are not.
std::string WithHugeHeights(const std::string& scene) {
  std::string out;
  bool up = true;
  for (size_t at = 0, end; at < scene.size(); at = end) {
    end = scene.find('\n', at);
    end = end == std::string::npos ? scene.size() : end + 1;
    std::string line = scene.substr(at, end - at);
    const size_t z = line.find(" Z:");
    if (line.compare(0, 7, "Vertex ") == 0 && z != std::string::npos) {
      line = line.substr(0, z) + (up ? " Z:3e38\r\n" : " Z:-3e38\r\n");
      up = !up;
    }
    out += line;
  }
  return out;
}

std::string Triangle(const char* b, const char* c) {
  return std::string("Named object: \"T\"\r\nTri-mesh, Vertices: 3 Faces: 1\r\nVertex list:\r\n") +
         "Vertex 0: X:0 Y:0 Z:0\r\nVertex 1: " + b + "\r\nVertex 2: " + c + "\r\nFace list:\r\nFace 0: A:0 B:1 C:2\r\n";
}

// Whatever the options make of the scene, every face that is not flat in it
// keeps a normal that a reader working in floats gets too: a scene or an
// option that would take a coordinate, an edge or a normal out of a float's
// range is refused before anything is written.
TEST_F(KolmexportOptions, NumbersOutOfAFloatsRangeAreRefused) {
  WriteFileBytes(dir / "huge.asc", WithHugeHeights(ReadFileBytes(dir / "surface1.asc")));
  WriteFileBytes(dir / "quarter.asc", Triangle("X:0.25 Y:0 Z:0", "X:0 Y:0.25 Z:0"));
  WriteFileBytes(dir / "far.asc", Triangle("X:1e36 Y:0 Z:0", "X:0 Y:1 Z:1"));
  const struct {
    const char* scene;
    const char* format;
    std::vector<std::string> options;
    const char* message;
  } cases[] = {
      {"surface1.asc", "stlb", {"--scale", "1e20,1e20,1e20"}, "--scale parameter error!"},
      {"surface1.asc", "stl", {"--scale=1e9,1e9,1e9"}, "--scale parameter error!"},
      {"surface1.asc", "glb2", {"--scale", "1e-11,1e-11,1e-11"}, "--scale parameter error!"},
      {"quarter.asc", "stlb", {"--scale", "1e-45,1e-45,1e-45"}, "--scale parameter error!"},
      {"surface1.asc", "stlb", {"--solid", "3.4e38"}, "--solid parameter error!"},
      {"surface1.asc", "stlb", {"--solid", "1e30"}, "--solid parameter error!"},
      // Walls so low that floats lose their height, and none at all.
      {"surface1.asc", "stlb", {"--solid", "1e-7"}, "--solid parameter error!"},
      {"surface1.asc", "3mf", {"--solid", "1e-8"}, "--solid parameter error!"},
      {"huge.asc", "stlb", {}, "Error reading input file!"},
      {"huge.asc", "glb2", {}, "Error reading input file!"},
      // 3MF's millimetres take it past a float.
      {"far.asc", "3mf", {}, "Error reading input file!"},
  };
  const std::set<std::string> before = FilesIn(dir.path());
  for (const auto& c : cases) {
    std::vector<std::string> args = {c.scene, "out.stl", c.format};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const std::string what = std::string(c.scene) + " " + c.format + (c.options.empty() ? "" : " " + c.options[0]);
    const RunResult run = Run(args);
    EXPECT_EQ(run.exit_code, 1) << what;
    EXPECT_EQ(run.console, std::string(c.message) + "\r\n") << what;
    EXPECT_EQ(run.errors, "") << what;
    EXPECT_EQ(FilesIn(dir.path()), before) << what;
  }
  // An existing output is asked about first, as for any scene, and kept.
  WriteFileBytes(dir / "out.stl", "old");
  const RunResult run = Run({"surface1.asc", "out.stl", "stlb", "--scale", "1e20,1e20,1e20"}, Keys("y"));
  EXPECT_EQ(run.console, Prompt("out.stl") + "y\r\n--scale parameter error!\r\n");
  EXPECT_EQ(ReadFileBytes(dir / "out.stl"), "old");
}

// Near those limits each face's normal is its own, a unit vector, in both
// STL writers; a face that is flat in the scene stays as it is, and admesh
// finds nothing to mend in the solids.
TEST_F(KolmexportOptions, NormalsHoldNearTheLimits) {
  WriteFileBytes(dir / "flat.asc", ReadFileBytes(dir / "surface1.asc") + Triangle("X:1 Y:1 Z:1", "X:2 Y:2 Z:2"));
  const struct {
    const char* scene;
    std::vector<std::string> options;
    size_t flat_faces;
    bool solid;
  } cases[] = {
      {"surface1.asc", {"--scale", "1e8,1e8,1e8"}, 0, false},
      {"surface1.asc", {"--scale", "1e-10,-1e-10,1e-10"}, 0, false},
      {"surface1.asc", {"--solid", "1e15"}, 0, true},
      {"surface1.asc", {"--solid", "1e-6"}, 0, true},
      {"flat.asc", {"--scale", "2,2,2"}, 1, false},
  };
  for (const auto& c : cases)
    for (const char* format : {"stlb", "stl"}) {
      std::vector<std::string> args = {c.scene, "near.stl", format};
      args.insert(args.end(), c.options.begin(), c.options.end());
      const std::string what = std::string(c.scene) + " " + format + " " + c.options[0] + " " + c.options[1];
      const RunResult run = Run(args, Keys("y"));
      ASSERT_EQ(run.exit_code, 0) << what << ": " << run.console;
      const std::vector<Facet> facets = StlFacets(ReadFileBytes(dir / "near.stl"));
      ASSERT_FALSE(facets.empty()) << what;
      size_t flat = 0;
      for (const Facet& f : facets) {
        const Point &a = f.corners[0], &b = f.corners[1], &c = f.corners[2];
        const double e1[3] = {double(b.x) - a.x, double(b.y) - a.y, double(b.z) - a.z};
        const double e2[3] = {double(c.x) - a.x, double(c.y) - a.y, double(c.z) - a.z};
        const double n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2],
                             e1[0] * e2[1] - e1[1] * e2[0]};
        const double length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        if (length == 0) {
          ++flat;
          continue;
        }
        const double along = (f.normal.x * n[0] + f.normal.y * n[1] + f.normal.z * n[2]) / length;
        ASSERT_NEAR(along, 1, 1e-5) << what << ": " << f.normal.x << " " << f.normal.y << " " << f.normal.z;
      }
      EXPECT_EQ(flat, c.flat_faces) << what;
      if (c.solid) {
        const std::string report = Capture("/usr/bin/admesh '" + dir / "near.stl" + "' 2>&1");
        for (const char* line : {"Degenerate facets     :     0", "Normals fixed         :     0"})
          EXPECT_NE(report.find(line), std::string::npos) << what << ": " << line << " in\n" << report;
      }
    }
}

// The number after "key": in a JSON text; NaN when the key is missing or
// holds null.
double NumberAfter(const std::string& json, const std::string& key) {
  const size_t at = json.find("\"" + key + "\": ");
  if (at == std::string::npos) return std::nan("");
  const char* start = json.c_str() + at + key.size() + 4;
  char* end = nullptr;
  const double value = std::strtod(start, &end);
  return end == start ? std::nan("") : value;
}

// The same chain's files in the programs users open them with: the Khronos
// glTF validator, and Blender, which must show the terrain textured and
// smoothly shaded.
class KolmexportInClients : public KolmexportOptions {
 protected:
  void Export(const std::string& output, const std::string& format, const std::vector<std::string>& options) {
    std::vector<std::string> args = {"surface1.asc", output, format};
    args.insert(args.end(), options.begin(), options.end());
    const RunResult run = RunTool("kolmexport", args, dir.path());
    ASSERT_EQ(run.exit_code, 0) << run.console;
  }
  // What Blender made of the file: the JSON line of blender_look.py.
  std::string ImportIntoBlender(const std::string& file) {
    if (access("/usr/bin/blender", X_OK) != 0) ADD_FAILURE() << "Blender is missing: run scripts/install-deps.sh";
    const std::string out = Capture("cd '" + dir.path() + "' && HOME='" + dir.path() +
                                    "' /usr/bin/blender -b --factory-startup -noaudio --python '" +
                                    kTestsDir + "/blender_look.py' -- '" + file + "' 2>&1");
    const size_t at = out.find("KOLM-RESULT ");
    if (at == std::string::npos) {
      ADD_FAILURE() << "no result from Blender:\n" << out;
      return "";
    }
    return out.substr(at + 12, out.find('\n', at) - at - 12);
  }
};

// The picture is inside the glb, or beside the text glTF: nothing to say
// but that its size is no power of two.
TEST_F(KolmexportInClients, ValidatorFindsNothingInTheTexturedGlb) {
  if (!PathExists(kTestsDir + "/node_modules/gltf-validator/package.json"))
    FAIL() << "the glTF validator is missing: run scripts/install-deps.sh";
  Export("surface1.glb", "glb2", {"--texture", "kolm2.png"});
  Export("text.gltf", "gltf2", {"--texture=kolm2.png"});
  for (const char* file : {"surface1.glb", "text.gltf"}) {
    const std::string report = Capture("node '" + kTestsDir + "/gltf_validate.js' '" + dir / file + "' 2>&1");
    EXPECT_EQ(report,
              "errors 0 warnings 0 infos 1 hints 0\n"
              "IMAGE_NPOT_DIMENSIONS /images/0: Image has non-power-of-two dimensions: 320x200.\n")
        << file;
  }
}

// Blender shades with the normals that the file holds, area-weighted over
// the faces around each vertex; flat shading would leave them on the faces.
void ExpectSmoothAndTextured(const std::string& result, const std::string& what) {
  EXPECT_NE(result.find("\"imported\": true"), std::string::npos) << what << ": " << result;
  EXPECT_EQ(NumberAfter(result, "faces"), 1178) << what;
  EXPECT_LT(NumberAfter(result, "normal_deviation"), 1.0) << what << ": " << result;
  EXPECT_GT(NumberAfter(result, "normal_off_face"), 5.0) << what << ": " << result;
  EXPECT_LT(NumberAfter(result, "uv_error"), 1e-5) << what << ": " << result;
  EXPECT_NE(result.find("\"images\": [{\"size\": [320, 200], \"base_color\": true}]"), std::string::npos)
      << what << ": " << result;
}

// The picture goes inside the glb: it is imported with the one beside the
// output taken away. The others name the copy beside them.
TEST_F(KolmexportInClients, BlenderShowsTheTerrainTexturedAndSmooth) {
  const struct {
    const char* format;
    const char* output;
  } cases[] = {{"glb2", "surface1.glb"}, {"gltf2", "gltf.gltf"}, {"obj", "obj.obj"}, {"collada", "dae.dae"}};
  for (const auto& c : cases) {
    Export(c.output, c.format, {"--texture", "kolm2.png"});
    if (std::string(c.format) == "glb2") rename((dir / "kolm2.png").c_str(), (dir / "kept.png").c_str());
    ExpectSmoothAndTextured(ImportIntoBlender(c.output), c.format);
    rename((dir / "kept.png").c_str(), (dir / "kolm2.png").c_str());
  }
}

// PLY carries the texture coordinates, which Blender reads; its PLY importer
// drops the normals, and STL has only one per face.
TEST_F(KolmexportInClients, BlenderReadsPlyAndStl) {
  Export("terrain.ply", "plyb", {});
  std::string result = ImportIntoBlender("terrain.ply");
  EXPECT_NE(result.find("\"imported\": true"), std::string::npos) << result;
  EXPECT_EQ(NumberAfter(result, "faces"), 1178);
  EXPECT_LT(NumberAfter(result, "uv_error"), 1e-5) << result;
  Export("terrain.stl", "stlb", {"--solid", "5"});
  result = ImportIntoBlender("terrain.stl");
  EXPECT_NE(result.find("\"imported\": true"), std::string::npos) << result;
  EXPECT_EQ(NumberAfter(result, "faces"), 1178 + 3 * (2 * (32 + 20) - 4));
  EXPECT_EQ(NumberAfter(result, "vertices"), 640 + 2 * (32 + 20) - 4 + 1) << "joined into one closed surface";
}

}  // namespace
