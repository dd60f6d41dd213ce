// kolmexport's files in the programs users open them with: the Khronos glTF
// validator and Blender, which must show the chain's terrain textured and
// smoothly shaded.
#include <unistd.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/tool_runner.h"

namespace {

const std::string kSource = KOLM_SOURCE_DIR;
const std::string kValidatorModules = kSource + "/tests/node_modules";

std::string Capture(const std::string& command) {
  std::string out;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[4096];
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
    pclose(pipe);
  }
  return out;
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

class KolmexportInClients : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(RunTool("kolmmake", {"kolm1.klm", "20", "6", "128"}, dir.path()).exit_code, 0);
    ASSERT_EQ(RunTool("kolmsoft", {"kolm1.klm", "kolm2.klm"}, dir.path()).exit_code, 0);
    ASSERT_EQ(RunTool("kolmmesh", {"kolm2.klm", "surface1.asc", "319", "199", "10", "10"}, dir.path()).exit_code, 0);
    ASSERT_EQ(RunTool("kolmview", {"kolm2.klm", "surface1.png", "screen", "1"}, dir.path()).exit_code, 0);
  }
  void Export(const std::string& output, const std::string& format, const std::vector<std::string>& options) {
    std::vector<std::string> args = {"surface1.asc", output, format};
    args.insert(args.end(), options.begin(), options.end());
    const RunResult run = RunTool("kolmexport", args, dir.path());
    ASSERT_EQ(run.exit_code, 0) << run.console;
  }
  // What Blender made of the file: the JSON line of blender_import.py.
  std::string ImportIntoBlender(const std::string& file) {
    if (access("/usr/bin/blender", X_OK) != 0) ADD_FAILURE() << "Blender is missing: run scripts/install-deps.sh";
    const std::string out = Capture("cd '" + dir.path() + "' && /usr/bin/blender -b --factory-startup --python '" +
                                    kSource + "/tests/blender_import.py' -- '" + file + "' 2>&1");
    const size_t at = out.find("KOLM-RESULT ");
    if (at == std::string::npos) {
      ADD_FAILURE() << "no result from Blender:\n" << out;
      return "";
    }
    return out.substr(at + 12, out.find('\n', at) - at - 12);
  }
  ScratchDir dir;
};

TEST_F(KolmexportInClients, ValidatorFindsNothingInTheTexturedGlb) {
  if (access((kValidatorModules + "/gltf-validator").c_str(), F_OK) != 0)
    FAIL() << "the glTF validator is missing: run scripts/install-deps.sh";
  Export("surface1.glb", "glb2", {"--texture", "surface1.png"});
  Export("text.gltf", "gltf2", {"--texture=surface1.png"});
  for (const char* file : {"surface1.glb", "text.gltf"}) {
    const std::string report = Capture("GLTF_VALIDATOR_DIR='" + kValidatorModules + "' node '" + kSource +
                                       "/tests/gltf_validate.mjs' '" + dir / file + "' 2>&1");
    EXPECT_EQ(NumberAfter(report, "numErrors"), 0) << file << "\n" << report;
    EXPECT_EQ(NumberAfter(report, "numWarnings"), 0) << file << "\n" << report;
    // The picture is there and read as a PNG of the map's size.
    EXPECT_NE(report.find("\"mimeType\": \"image/png\""), std::string::npos) << report;
    EXPECT_EQ(NumberAfter(report, "width"), 320) << file;
    EXPECT_EQ(NumberAfter(report, "height"), 200) << file;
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

TEST_F(KolmexportInClients, BlenderShowsTheGlbTexturedAndSmooth) {
  Export("surface1.glb", "glb2", {"--texture", "surface1.png"});
  // Nothing beside it: the picture is inside.
  unlink((dir / "surface1.png").c_str());
  ExpectSmoothAndTextured(ImportIntoBlender("surface1.glb"), "glb2");
}

TEST_F(KolmexportInClients, BlenderShowsTheTextGltfTexturedAndSmooth) {
  Export("terrain.gltf", "gltf2", {"--texture", "surface1.png"});
  ExpectSmoothAndTextured(ImportIntoBlender("terrain.gltf"), "gltf2");
}

TEST_F(KolmexportInClients, BlenderShowsTheObjTexturedAndSmooth) {
  Export("terrain.obj", "obj", {"--texture", "surface1.png"});
  ExpectSmoothAndTextured(ImportIntoBlender("terrain.obj"), "obj");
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
