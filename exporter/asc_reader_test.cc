/*
 * Runs the reader over two valid scenes, one in kolmmesh's spacing and one in 3D Studio's, and
 * over many texts made from them by small edits. The valid ones are compared value by value; the
 * broken ones, listed in a table, need only be refused. Most tests hand over the text whole
 * through Read, while those on pieces and on the end mark drive StartAsc, FeedAsc and FinishAsc
 * themselves. Replaced makes the edits and reports a failure if the text to be edited is not
 * found.
 */
#include "tests/fixtures.h"
#include "exporter/asc_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <string>

namespace {

// Takes the length from the string, so texts with NUL bytes arrive whole. The scene is emptied by
// each call, which lets a test use one scene for several texts.
bool Read(const std::string& text, AscScene& scene) {
  return ReadAscText(reinterpret_cast<const uint8_t*>(text.data()), text.size(), scene);
}

// What kolmmesh writes for a 6 x 4 buffer of the bytes 0 to 23, steps 2.
const char* const kKolmmeshScene = kWorkedExampleScene;

// In 3D Studio's own spacing: a camera and a light among two meshes, the
// first mapped, materials and smoothing groups after the faces, a page line.
const char kStudioScene[] =
    "Ambient light color: Red=0.039216 Green=0.039216 Blue=0.039216\r\n"
    "\r\n"
    "Named object: \"Camera01\"\r\n"
    "Camera (48.000000mm)\r\n"
    "Position:  X:-120.500000 Y:-300.000000 Z:150.000000\r\n"
    "Target:  X:0.000000 Y:0.000000 Z:0.000000\r\n"
    "Bank angle: 0.000000 degrees\r\n"
    "\r\n"
    "Named object: \"Plane01\"\r\n"
    "Tri-mesh, Vertices: 4     Faces: 2\r\n"
    "Mapped\r\n"
    "Vertex list:\r\n"
    "Vertex 0:  X:-50.250000     Y:-25.000000     Z:0.000000     U:0.000000     V:0.000000\r\n"
    "Vertex 1:  X: 50.250000     Y:-25.000000     Z:0.000000     U:1.000000     V:0.000000\r\n"
    "Vertex 2:  X:-50.250000     Y: 25.000000     Z:-3.125000     U:0.000000     V:1.000000\r\n"
    "Vertex 3:  X: 50.250000     Y: 25.000000     Z:1.5e2     U:1.000000     V:1.000000\r\n"
    "Face list:\r\n"
    "Face 0:    A:0 B:1 C:3 AB:1 BC:1 CA:0\r\n"
    "Material:\"GROUND\"\r\n"
    "Smoothing:  1\r\n"
    "Face 1:    A:3 B:2 C:0 AB:1 BC:1 CA:0\r\n"
    "Material:\"GROUND\"\r\n"
    "Smoothing:  1, 2\r\n"
    "Page 2\r\n"
    "\r\n"
    "Named object: \"Light01\"\r\n"
    "Direct light\r\n"
    "Position:  X:-166.000000 Y:-100.000000 Z:215.000000\r\n"
    "Light color: Red=1.000000 Green=1.000000 Blue=1.000000\r\n"
    "\r\n"
    "Named object: \"Tri 2\"\r\n"
    "Tri-mesh, Vertices: 3     Faces: 1\r\n"
    "Vertex list:\r\n"
    "Vertex 0:  X:1.0     Y:2.0     Z:3.0\r\n"
    "Vertex 1:  X:-1     Y:+2     Z:.5\r\n"
    "Vertex 2:  X:7.     Y:0     Z:-0.0\r\n"
    "Face list:\r\n"
    "Face 0:    A:2 B:1 C:0 AB:1 BC:1 CA:1\r\n"
    "Smoothing:  \r\n";

TEST(AscReader, ReadsWhatKolmmeshWrites) {
  AscScene scene;
  ASSERT_TRUE(Read(kKolmmeshScene, scene));
  ASSERT_EQ(scene.meshes.size(), 1u);
  const AscMesh& mesh = scene.meshes[0];
  EXPECT_EQ(mesh.name, "Surface01");
  EXPECT_FALSE(mesh.mapped);
  ASSERT_EQ(mesh.vertices.size(), 6u);
  ASSERT_EQ(mesh.faces.size(), 4u);
  // Each height is the byte at its place, 6 times the row plus the column: the vertex at X 2, Y 2
  // has 2 * 6 + 2 = 14.
  const float expected[6][3] = {{0, 0, 0}, {2, 0, 2}, {4, 0, 4}, {0, 2, 12}, {2, 2, 14}, {4, 2, 16}};
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(mesh.vertices[i].x, expected[i][0]) << i;
    EXPECT_EQ(mesh.vertices[i].y, expected[i][1]) << i;
    EXPECT_EQ(mesh.vertices[i].z, expected[i][2]) << i;
  }
  // Two triangles to a cell, sharing the edge between them: the first cell has corners 0, 1, 3 and
  // 4, and its triangles 0 1 3 and 4 3 1 meet along 1 3.
  const uint32_t faces[4][3] = {{0, 1, 3}, {4, 3, 1}, {1, 2, 4}, {5, 4, 2}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(mesh.faces[i].a, faces[i][0]) << i;
    EXPECT_EQ(mesh.faces[i].b, faces[i][1]) << i;
    EXPECT_EQ(mesh.faces[i].c, faces[i][2]) << i;
  }
}

TEST(AscReader, ReadsStudioScenesAndSkipsLightsAndCameras) {
  AscScene scene;
  ASSERT_TRUE(Read(kStudioScene, scene));
  // Four objects were named, but the camera and the light must leave no mesh behind, neither
  // before, between nor after the real ones.
  ASSERT_EQ(scene.meshes.size(), 2u);
  const AscMesh& plane = scene.meshes[0];
  EXPECT_EQ(plane.name, "Plane01");
  EXPECT_TRUE(plane.mapped);
  ASSERT_EQ(plane.vertices.size(), 4u);
  // The values picked here are exact in binary, so plain equality is fair.
  EXPECT_EQ(plane.vertices[0].x, -50.25f);
  EXPECT_EQ(plane.vertices[2].z, -3.125f);
  // Written as 1.5e2, the one number in this scene with an exponent.
  EXPECT_EQ(plane.vertices[3].z, 150.0f);
  EXPECT_EQ(plane.vertices[3].u, 1.0f);
  EXPECT_EQ(plane.vertices[2].v, 1.0f);
  ASSERT_EQ(plane.faces.size(), 2u);
  EXPECT_EQ(plane.faces[1].a, 3u);
  EXPECT_EQ(plane.faces[1].c, 0u);
  const AscMesh& tri = scene.meshes[1];
  // The blank belongs to the name, as everything between the quotes is kept.
  EXPECT_EQ(tri.name, "Tri 2");
  EXPECT_FALSE(tri.mapped);
  ASSERT_EQ(tri.vertices.size(), 3u);
  // This vertex is written "-1", "+2" and ".5", and the next begins with "7.": the short forms of
  // a real that the reader must take.
  EXPECT_EQ(tri.vertices[1].x, -1.0f);
  EXPECT_EQ(tri.vertices[1].y, 2.0f);
  EXPECT_EQ(tri.vertices[1].z, 0.5f);
  EXPECT_EQ(tri.vertices[2].x, 7.0f);
  ASSERT_EQ(tri.faces.size(), 1u);
  EXPECT_EQ(tri.faces[0].a, 2u);
}

TEST(AscReader, LineEndsAndTheEndMarkOfDos) {
  std::string lf = kKolmmeshScene;
  // Taking out every CR leaves bare LF line ends.
  for (size_t at; (at = lf.find('\r')) != std::string::npos;) lf.erase(at, 1);
  AscScene scene;
  EXPECT_TRUE(Read(lf, scene));
  EXPECT_EQ(scene.meshes.at(0).faces.size(), 4u);
  EXPECT_TRUE(Read(std::string(kKolmmeshScene) + "\x1a", scene));
  // The \x01 would be refused as a control character if anything after the mark were still read.
  EXPECT_TRUE(Read(std::string(kKolmmeshScene) + "\x1a junk after the end \x01", scene));
  // Still 4 and not a multiple of it, as each reading starts from an empty scene.
  EXPECT_EQ(scene.meshes.at(0).faces.size(), 4u);
}

TEST(AscReader, PiecesOfAnySizeGiveTheSameScene) {
  const std::string text = kStudioScene;
  // With steps of 1 every line is put together in the reader's buffer and each CR comes apart from
  // its LF; with 64 the short lines can also be read in place, so both ways through FeedAsc are
  // used.
  for (size_t step : {1u, 2u, 7u, 64u}) {
    AscReader reader;
    AscScene scene;
    StartAsc(reader, scene);
    for (size_t at = 0; at < text.size(); at += step)
      ASSERT_TRUE(FeedAsc(reader, reinterpret_cast<const uint8_t*>(text.data()) + at,
                          std::min(step, text.size() - at)));
    ASSERT_TRUE(FinishAsc(reader)) << step;
    ASSERT_EQ(scene.meshes.size(), 2u);
    // The last vertex of the first mesh and the face count of the second would show a line lost or
    // read twice where two pieces join.
    EXPECT_EQ(scene.meshes[0].vertices[3].z, 150.0f);
    EXPECT_EQ(scene.meshes[1].faces.size(), 1u);
  }
}

// A grid in kolmmesh's own lines, nx by ny vertices.
std::string Grid(int nx, int ny) {
  return GridScene(nx, ny, 2, 2, [](int c, int r) { return (c * r) % 256; });
}

TEST(AscReader, TheLargestMesh) {
  AscScene scene;
  // 160 x 100 is 16000 vertices, and 159 x 99 cells of two triangles make 31482 faces. The last
  // column lies at 159 * 2 = 318.
  ASSERT_TRUE(Read(Grid(160, 100), scene));
  ASSERT_EQ(scene.meshes.size(), 1u);
  EXPECT_EQ(scene.meshes[0].vertices.size(), 16000u);
  EXPECT_EQ(scene.meshes[0].faces.size(), 31482u);
  EXPECT_EQ(scene.meshes[0].vertices[15999].x, 318.0f);
  EXPECT_EQ(scene.meshes[0].faces[31481].a, 15999u);
}

TEST(AscReader, EmptyGridsAreScenes) {
  AscScene scene;
  // With both counts 0 the reader must go from "Vertex list:" straight to "Face list:" and from
  // there to a finished mesh, without waiting for a line of either kind.
  ASSERT_TRUE(Read("Ambient light color: Red=0.3 Green=0.3 Blue=0.3\r\n\r\n"
                   "Named object: \"Surface01\"\r\nTri-mesh, Vertices:0 Faces:0\r\n"
                   "Vertex list:\r\nFace list:\r\n",
                   scene));
  ASSERT_EQ(scene.meshes.size(), 1u);
  EXPECT_TRUE(scene.meshes[0].vertices.empty());
  // One column of five vertices has no cells, so here only the face count is 0.
  ASSERT_TRUE(Read(Grid(1, 5), scene));
  EXPECT_EQ(scene.meshes[0].vertices.size(), 5u);
  EXPECT_TRUE(scene.meshes[0].faces.empty());
}

// Changes the first occurrence only. A missing from is reported, because a case whose edit did
// nothing would test the unbroken scene instead of the fault it names.
std::string Replaced(const std::string& text, const std::string& from, const std::string& to) {
  std::string s = text;
  const size_t at = s.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) s.replace(at, from.size(), to);
  return s;
}

// A text the reader must refuse, and what is wrong with it; what also becomes part of the test's
// name.
struct BrokenCase {
  const char* what;
  std::string text;
};

class AscReaderRefuses : public testing::TestWithParam<BrokenCase> {};

TEST_P(AscReaderRefuses, TheText) {
  AscScene scene;
  EXPECT_FALSE(Read(GetParam().text, scene));
}

const std::string kScene = kKolmmeshScene;
const std::string kStudio = kStudioScene;

// Most rows make one small change to an accepted scene, so that the refusal can be put down to it.
// With "Vertices:7" the reader still waits for vertex 6 when "Face list:" comes; with "Vertices:5"
// it wants "Face list:" and meets vertex 5. Rows with NUL bytes give the length of the string,
// which would otherwise stop at the first NUL. The literal "Fa\x1a" "ce 3:" is in two parts
// because the c and e would otherwise be read as more hexadecimal digits of the escape.
INSTANTIATE_TEST_SUITE_P(
    Table, AscReaderRefuses,
    testing::Values(
        BrokenCase{"empty", ""},
        BrokenCase{"only the ambient light", "Ambient light color: Red=0.3 Green=0.3 Blue=0.3\r\n\r\n"},
        BrokenCase{"no object but a camera header", "Named object: \"C\"\r\n"},
        BrokenCase{"fewer vertices than counted", Replaced(kScene, "Vertices:6", "Vertices:7")},
        BrokenCase{"more vertices than counted", Replaced(kScene, "Vertices:6", "Vertices:5")},
        BrokenCase{"fewer faces than counted", Replaced(kScene, "Faces:4", "Faces:5")},
        BrokenCase{"more faces than counted", Replaced(kScene, "Faces:4", "Faces:3")},
        BrokenCase{"faces without vertices", Replaced(Replaced(kScene, "Vertices:6", "Vertices:0"),
                                                      "Vertex list:\r\nVertex 0: X:0 Y:0 Z:0\r\n"
                                                      "Vertex 1: X:2 Y:0 Z:2\r\nVertex 2: X:4 Y:0 Z:4\r\n"
                                                      "Vertex 3: X:0 Y:2 Z:12\r\nVertex 4: X:2 Y:2 Z:14\r\n"
                                                      "Vertex 5: X:4 Y:2 Z:16\r\n",
                                                      "Vertex list:\r\n")},
        BrokenCase{"index equal to the vertex count", Replaced(kScene, "A:5", "A:6")},
        BrokenCase{"index far out of range", Replaced(kScene, "C:3", "C:4294967295")},
        BrokenCase{"index that does not fit", Replaced(kScene, "C:3", "C:99999999999")},
        BrokenCase{"count over the limit", Replaced(kScene, "Faces:4", "Faces:16777217")},
        BrokenCase{"negative count", Replaced(kScene, "Faces:4", "Faces:-4")},
        BrokenCase{"vertices out of order", Replaced(kScene, "Vertex 1:", "Vertex 2:")},
        BrokenCase{"faces out of order", Replaced(kScene, "Face 2:", "Face 1:")},
        BrokenCase{"coordinate beyond a float", Replaced(kScene, "Z:14", "Z:1e39")},
        BrokenCase{"coordinate that is no number", Replaced(kScene, "Z:14", "Z:nan")},
        BrokenCase{"infinite coordinate", Replaced(kScene, "Z:14", "Z:inf")},
        BrokenCase{"hexadecimal coordinate", Replaced(kScene, "Z:14", "Z:0x10")},
        BrokenCase{"two points in a number", Replaced(kScene, "Z:14", "Z:1.4.1")},
        BrokenCase{"exponent without digits", Replaced(kScene, "Z:14", "Z:14e")},
        BrokenCase{"missing coordinate", Replaced(kScene, " Z:14", "")},
        BrokenCase{"U without V", Replaced(kStudio, "     V:1.000000\r\nFace list", "\r\nFace list")},
        BrokenCase{"edge flag of 2", Replaced(kScene, "BC:0 CA:1\r\nFace 2", "BC:2 CA:1\r\nFace 2")},
        BrokenCase{"two of three edge flags", Replaced(kScene, " CA:1\r\nFace 2", "\r\nFace 2")},
        BrokenCase{"text after a face", Replaced(kScene, "CA:1\r\nFace 2", "CA:1 x\r\nFace 2")},
        BrokenCase{"missing vertex list line", Replaced(kScene, "Vertex list:\r\n", "")},
        BrokenCase{"missing face list line", Replaced(kScene, "Face list:\r\n", "")},
        BrokenCase{"unknown line", Replaced(kScene, "Face list:\r\n", "Face list:\r\nHello\r\n")},
        BrokenCase{"unknown kind of object", Replaced(kStudio, "Direct light", "Spline shape")},
        BrokenCase{"name without its end quote", Replaced(kScene, "\"Surface01\"", "\"Surface01")},
        BrokenCase{"truncated in the middle of a line", kScene.substr(0, kScene.size() - 10)},
        BrokenCase{"truncated after a line end", kScene.substr(0, kScene.find("Face 2:"))},
        BrokenCase{"last line without its line end", kScene.substr(0, kScene.size() - 2)},
        BrokenCase{"end mark in the middle of a line", Replaced(kScene, "Face 3:", "Fa\x1a" "ce 3:")},
        BrokenCase{"lone carriage returns", Replaced(kScene, "\r\nFace list:\r\n", "\rFace list:\r\n")},
        BrokenCase{"a NUL byte", Replaced(kScene, "Z:14", std::string("Z:14\0", 5))},
        BrokenCase{"binary junk", std::string("\x7f" "ELF\x02\x01\x01\0\0\0\0\0\0\0\0\0\x03\0>\0\x01\0\0\0", 24)},
        BrokenCase{"a line too long", Replaced(kScene, "Vertex 0:", "Vertex 0:" + std::string(kMaxAscLine, ' '))}),
    [](const testing::TestParamInfo<BrokenCase>& info) {
      std::string name;
      // GoogleTest allows only letters, digits and underscores in these names, so "U without V"
      // becomes U_without_V. Two descriptions must therefore differ in more than punctuation, as
      // names may not repeat. The cast is needed because isalnum is undefined for negative values.
      for (const char ch : std::string(info.param.what)) name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
      return name;
    });

// The limit is on the line itself, whichever line end follows it.
TEST(AscReader, TheLongestLineStillFits) {
  AscScene scene;
  const std::string line = "Vertex 0: X:0 Y:0 Z:0";
  for (const std::string end : {"\r\n", "\n"}) {
    std::string text = kScene;
    // Steps over the line end just written; when end is "\r\n" itself, the search would otherwise
    // find the same place for ever.
    for (size_t at = 0; (at = text.find("\r\n", at)) != std::string::npos;) text.replace(at, 2, end), at += end.size();
    // The line has 21 characters, so 1003 blanks bring it to exactly 1024. Blanks at the end of a
    // vertex line are ignored, which leaves its length as the only thing under test.
    const std::string longest = line + std::string(kMaxAscLine - line.size(), ' ');
    EXPECT_TRUE(Read(Replaced(text, line + end, longest + end), scene)) << end.size();
    // One blank more makes 1025, too long under both line ends, so a missing CR does not buy the
    // line an extra byte.
    EXPECT_FALSE(Read(Replaced(text, line + end, longest + " " + end), scene)) << end.size();
  }
}

// Every number comes out as the float nearest to its double, whichever way
// it is read.
TEST(AscReader, NumbersAreRoundedAsWritten) {
  // The numbers fall on both sides of the short way: 123456789012345 has 15 digits and takes it,
  // while 1234567890123456 has 16 and 1.5e2 an exponent, so these go to from_chars. 16777217 is
  // 2^24 + 1, halfway between two floats, and 3.4028234e38 lies just below the largest.
  const char* const numbers[] = {"0.1", "-0.000001", "123.456789", "99999.99999", "0.000000000000001",
                                 "123456789012345", "1234567890123456", "0.30000000000000004",
                                 "1.5e2", "-7.", ".5", "16777217", "3.4028234e38"};
  for (const char* number : numbers) {
    AscScene scene;
    ASSERT_TRUE(Read(Replaced(kScene, "Vertex 0: X:0", std::string("Vertex 0: X:") + number), scene)) << number;
    // strtod and the cast round first to a double and then to a float, the same two steps as the
    // reader, so the results must be equal and not merely close.
    EXPECT_EQ(scene.meshes[0].vertices[0].x, static_cast<float>(std::strtod(number, nullptr))) << number;
  }
}

// Nothing after the end mark is read, so a pipe that goes on past it does
// not hold the reader up.
TEST(AscReader, EndMarkEndsTheText) {
  AscReader reader;
  AscScene scene;
  StartAsc(reader, scene);
  const std::string text = kScene + "\x1a";
  // The mark is the last byte and has no line end after it. Were it kept as the start of a line,
  // FinishAsc would refuse the text as cut off.
  EXPECT_TRUE(FeedAsc(reader, reinterpret_cast<const uint8_t*>(text.data()), text.size()));
  // A caller reading from a pipe can look at this flag to stop asking for more.
  EXPECT_TRUE(reader.ended);
  EXPECT_TRUE(FinishAsc(reader));
}

}  // namespace
